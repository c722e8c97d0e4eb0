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

  async function generateFromQuestion() {
    if (state.question.trim() === '' || state.generating) return
    state.generating = true
    try {
      const sql = await api.aiGenerateSql(db(), state.question)
      host.setSql(sql)
      state.askShown = false
      state.question = ''
    } catch (err) {
      host.setError(errorText(err))
    } finally {
      state.generating = false
    }
  }

  async function runAssist(mode: AssistMode, extra?: string | null) {
    if (mode !== 'diagnose' && host.getSql().trim() === '') return
    state.resultTitle = host.modeTitle(mode)
    state.resultText = ''
    state.assistBusy = true
    state.resultShown = true
    try {
      state.resultText = await api.aiAssist(mode, host.lang(), host.getSql(), db(), mode === 'diagnose' ? extra : null)
    } catch (err) {
      state.resultText = errorText(err)
    } finally {
      state.assistBusy = false
    }
  }

  async function sendFollowup() {
    if (state.followup.trim() === '' || state.assistBusy) return
    state.assistBusy = true
    try {
      const sql = await api.aiAssist('followup', host.lang(), host.getSql(), db(), state.followup)
      host.setSql(sql)
      state.followup = ''
    } catch (err) {
      host.setError(errorText(err))
    } finally {
      state.assistBusy = false
    }
  }

  return { state, generateFromQuestion, runAssist, sendFollowup }
}
