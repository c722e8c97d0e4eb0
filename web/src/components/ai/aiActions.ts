// The query tab's AI requests, apart from the buttons and dialogs that start
// them, so their rules can be checked without drawing anything.
import { reactive } from 'vue'
import { nativeApi } from '../../api/native'
import { errorText } from '../../stores/app'

// What the AI actions read and change of the page: the tab's editor text and
// database, and the store's selection, language and error banner.
export interface AiHost {
  getSql: () => string
  setSql: (sql: string) => void
  tabDb: () => string
  currentDb: () => string | null
  lang: () => string
  setError: (text: string) => void
  // The label of an assist mode, e.g. "Explain".
  modeTitle: (mode: string) => string
}

export type AssistMode = 'explain' | 'optimize' | 'diagnose'

// The database sent with every AI request: the selected one, else the tab's,
// else none. An empty text counts as none.
export function aiDatabase(currentDb: string | null, tabDb: string): string | null {
  if (currentDb) return currentDb
  if (tabDb) return tabDb
  return null
}

export function createAiActions(host: AiHost, api: Pick<typeof nativeApi, 'aiGenerateSql' | 'aiAssist'> = nativeApi) {
  const state = reactive({
    askShown: false,
    question: '',
    generating: false,
    resultShown: false,
    resultText: '',
    assistBusy: false,
    resultTitle: '',
    followup: '',
  })
  const db = () => aiDatabase(host.currentDb(), host.tabDb())
  // A service may take minutes to answer. Closing a dialog frees the user at
  // once: the answers of requests started before it are dropped when they
  // come, so a late one never replaces the editor's text behind the user.
  let round = 0

  function abandon() {
    round++
    state.generating = false
    state.assistBusy = false
  }

  async function generateFromQuestion() {
    if (state.question.trim() === '' || state.generating) return
    const mine = ++round
    state.generating = true
    try {
      const sql = await api.aiGenerateSql(db(), state.question)
      if (mine !== round) return
      host.setSql(sql)
      state.askShown = false
      state.question = ''
    } catch (err) {
      if (mine === round) host.setError(errorText(err))
    } finally {
      if (mine === round) state.generating = false
    }
  }

  async function runAssist(mode: AssistMode, extra?: string | null) {
    if (mode !== 'diagnose' && host.getSql().trim() === '') return
    const mine = ++round
    state.resultTitle = host.modeTitle(mode)
    state.resultText = ''
    state.assistBusy = true
    state.resultShown = true
    try {
      const text = await api.aiAssist(mode, host.lang(), host.getSql(), db(), mode === 'diagnose' ? extra : null)
      if (mine === round) state.resultText = text
    } catch (err) {
      if (mine === round) state.resultText = errorText(err)
    } finally {
      if (mine === round) state.assistBusy = false
    }
  }

  async function sendFollowup() {
    if (state.followup.trim() === '' || state.assistBusy) return
    const mine = ++round
    state.assistBusy = true
    try {
      const sql = await api.aiAssist('followup', host.lang(), host.getSql(), db(), state.followup)
      if (mine !== round) return
      host.setSql(sql)
      state.followup = ''
    } catch (err) {
      if (mine === round) host.setError(errorText(err))
    } finally {
      if (mine === round) state.assistBusy = false
    }
  }

  return { state, generateFromQuestion, runAssist, sendFollowup, abandon }
}
