import { flushPromises, mount } from '@vue/test-utils'
import { NConfigProvider, NMessageProvider } from 'naive-ui'
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { shell as realShell } from '../src/api/shell'
import type { FakeShell } from '../src/api/shell.fake'
import AboutDialog from '../src/components/ai/AboutDialog.vue'
import FeedbackDialog from '../src/components/ai/FeedbackDialog.vue'
import { isSafeDownloadUrl } from '../src/components/ai/about'
import { aiDatabase, createAiActions, type AiHost } from '../src/components/ai/aiActions'
import { aiProviderPresets, baseUrlForModel, modelOptions } from '../src/components/ai/aiPresets'
import { buildFeedbackPayload } from '../src/components/ai/feedback'
import { createAppI18n } from '../src/i18n'

vi.mock('../src/api/shell', async () => {
  const { createFakeShell } = await import('../src/api/shell.fake')
  return { shell: createFakeShell() }
})
const shell = realShell as FakeShell

describe('AI provider presets', () => {
  it('offers nine presets, every model once, https but for the local one', () => {
    expect(aiProviderPresets).toHaveLength(9)
    const models = aiProviderPresets.flatMap((p) => p.models)
    expect(new Set(models).size).toBe(models.length)
    for (const p of aiProviderPresets.slice(0, 8)) expect(p.baseUrl.startsWith('https://')).toBe(true)
    expect(aiProviderPresets[8].baseUrl).toMatch(/^http:\/\/[^/]+:11434\/v1$/)
    expect(aiProviderPresets[0].baseUrl.endsWith('/compatible-mode/v1')).toBe(true)
  })

  it.each([
    ['qwen', [['通义千问 · DashScope', 6], ['硅基流动 · SiliconFlow', 2], ['Ollama · 本地', 2]]],
    ['  QWEN2.5-C ', [['通义千问 · DashScope', 1], ['硅基流动 · SiliconFlow', 1], ['Ollama · 本地', 1]]],
    ['no-such-model', []],
  ])('typing %j lists matching models by preset', (typed, want) => {
    expect(modelOptions(typed as string).map((g) => [g.label, g.children.length])).toEqual(want)
  })

  it('lists every model when nothing is typed', () => {
    expect(modelOptions(null).reduce((n, g) => n + g.children.length, 0)).toBe(
      aiProviderPresets.reduce((n, p) => n + p.models.length, 0),
    )
  })

  it.each([
    ['qwen2.5', 'http://localhost:11434/v1'],
    ['qwen2.5-72b-instruct', aiProviderPresets[0].baseUrl],
    ['gpt-4o', 'https://api.openai.com/v1'],
    ['my-own-model', undefined],
  ])('the base URL for %s', (model, url) => {
    expect(baseUrlForModel(model)).toBe(url)
  })
})

describe('AI actions', () => {
  function setup(sql = 'SELECT 1', over: Partial<AiHost> = {}) {
    const tab = { sql, db: 'tabdb' }
    const errors: string[] = []
    const host: AiHost = {
      getSql: () => tab.sql,
      setSql: (s) => (tab.sql = s),
      tabDb: () => tab.db,
      currentDb: () => 'shop',
      lang: () => 'ja',
      setError: (e) => errors.push(e),
      modeTitle: (m) => `«${m}»`,
      ...over,
    }
    const api = { aiGenerateSql: vi.fn(), aiAssist: vi.fn() }
    const ai = createAiActions(host, api)
    return { tab, errors, api, ai }
  }

  it.each([
    ['shop', 'tabdb', 'shop'],
    [null, 'tabdb', 'tabdb'],
    ['', '', null],
    [null, '', null],
  ])('sends database %j / %j as %j', (cur, tabDb, want) => {
    expect(aiDatabase(cur, tabDb as string)).toBe(want)
  })

  it('generate puts the answer into the editor and closes the ask dialog', async () => {
    const { tab, api, ai } = setup()
    api.aiGenerateSql.mockResolvedValue('SELECT * FROM `orders`')
    ai.state.askShown = true
    ai.state.question = '  all orders '
    await ai.generateFromQuestion()
    expect(api.aiGenerateSql).toHaveBeenCalledWith('shop', '  all orders ')
    expect(tab.sql).toBe('SELECT * FROM `orders`')
    expect(ai.state).toMatchObject({ askShown: false, question: '', generating: false })
  })

  it('a failed generate goes to the banner and keeps the question', async () => {
    const { tab, errors, api, ai } = setup()
    api.aiGenerateSql.mockRejectedValue('AI API key not set (open AI settings)')
    ai.state.askShown = true
    ai.state.question = 'q'
    await ai.generateFromQuestion()
    expect(errors).toEqual(['AI API key not set (open AI settings)'])
    expect(tab.sql).toBe('SELECT 1')
    expect(ai.state).toMatchObject({ askShown: true, question: 'q', generating: false })
  })

  it('a blank question sends nothing', async () => {
    const { api, ai } = setup()
    ai.state.question = ' \n '
    await ai.generateFromQuestion()
    expect(api.aiGenerateSql).not.toHaveBeenCalled()
  })

  it('explain shows its answer or its error in the result dialog, never the banner', async () => {
    const { errors, api, ai } = setup()
    api.aiAssist.mockResolvedValueOnce('<b>It selects one</b>')
    await ai.runAssist('explain')
    expect(api.aiAssist).toHaveBeenCalledWith('explain', 'ja', 'SELECT 1', 'shop', null)
    expect(ai.state).toMatchObject({ resultShown: true, resultTitle: '«explain»', resultText: '<b>It selects one</b>' })
    api.aiAssist.mockRejectedValueOnce('AI API 500 Internal Server Error: ')
    await ai.runAssist('optimize')
    expect(ai.state.resultText).toBe('AI API 500 Internal Server Error: ')
    expect(errors).toEqual([])
  })

  it('explain and optimize need SQL; diagnose runs without it and sends the error', async () => {
    const { api, ai } = setup('  \n')
    await ai.runAssist('explain')
    await ai.runAssist('optimize')
    expect(api.aiAssist).not.toHaveBeenCalled()
    api.aiAssist.mockResolvedValue('missing FROM')
    await ai.runAssist('diagnose', 'error returned from database: 1064')
    expect(api.aiAssist).toHaveBeenCalledWith('diagnose', 'ja', '  \n', 'shop', 'error returned from database: 1064')
  })

  it('a follow-up changes the editor but not the result shown; a blank answer empties it', async () => {
    const { tab, api, ai } = setup()
    api.aiAssist.mockResolvedValueOnce('It counts')
    await ai.runAssist('explain')
    api.aiAssist.mockResolvedValueOnce('SELECT 1 LIMIT 5')
    ai.state.followup = 'limit 5'
    await ai.sendFollowup()
    expect(api.aiAssist).toHaveBeenLastCalledWith('followup', 'ja', 'SELECT 1', 'shop', 'limit 5')
    expect(tab.sql).toBe('SELECT 1 LIMIT 5')
    expect(ai.state).toMatchObject({ resultText: 'It counts', followup: '' })
    api.aiAssist.mockResolvedValueOnce('')
    ai.state.followup = 'drop it'
    await ai.sendFollowup()
    expect(tab.sql).toBe('')
  })

  it('closing a dialog frees it at once and drops the answer that comes later', async () => {
    const { tab, errors, api, ai } = setup()
    const late = <T>() => {
      let settle!: { ok: (v: T) => void; fail: (e: unknown) => void }
      const p = new Promise<T>((ok, fail) => (settle = { ok, fail }))
      return { p, settle }
    }
    // A question whose answer comes after the ask dialog was closed.
    const gen = late<string>()
    api.aiGenerateSql.mockReturnValueOnce(gen.p)
    ai.state.askShown = true
    ai.state.question = 'all orders'
    const asking = ai.generateFromQuestion()
    expect(ai.state.generating).toBe(true)
    ai.state.askShown = false
    ai.abandon()
    expect(ai.state.generating).toBe(false)
    gen.settle.ok('DROP TABLE `orders`')
    await asking
    expect(tab.sql).toBe('SELECT 1')

    // An explanation given up, then a new one: only the new answer is shown.
    const first = late<string>()
    const second = late<string>()
    api.aiAssist.mockReturnValueOnce(first.p).mockReturnValueOnce(second.p)
    const one = ai.runAssist('explain')
    ai.abandon()
    expect(ai.state.assistBusy).toBe(false)
    const two = ai.runAssist('optimize')
    second.settle.ok('use an index')
    await two
    first.settle.fail('AI API 500 Internal Server Error: ')
    await one
    expect(ai.state).toMatchObject({ resultTitle: '«optimize»', resultText: 'use an index', assistBusy: false })

    // A follow-up given up neither changes the editor nor reports its failure.
    const follow = late<string>()
    api.aiAssist.mockReturnValueOnce(follow.p)
    ai.state.followup = 'limit 5'
    const sending = ai.sendFollowup()
    ai.abandon()
    follow.settle.fail('network')
    await sending
    expect(tab.sql).toBe('SELECT 1')
    expect(errors).toEqual([])
    expect(ai.state.followup).toBe('limit 5')
  })

  it('a failed follow-up goes to the banner and keeps its text', async () => {
    const { errors, api, ai } = setup()
    api.aiAssist.mockRejectedValue('network')
    ai.state.followup = 'more'
    await ai.sendFollowup()
    expect(errors).toEqual(['network'])
    expect(ai.state.followup).toBe('more')
  })
})

describe('feedback payload', () => {
  it.each([
    [{ category: 'bug', message: '  a\nb \n', contact: ' me@x ', includeInfo: true }, 'a\nb', 'me@x', 'UA/1'],
    [{ category: 'other', message: 'hi', contact: '', includeInfo: false }, 'hi', '', ''],
  ] as const)('%j', (form, message, contact, platform) => {
    expect(buildFeedbackPayload({ ...form }, '1.3.0', 'UA/1')).toEqual({
      category: form.category,
      message,
      contact,
      appVersion: '1.3.0',
      platform,
    })
  })
})

describe('download address', () => {
  it.each([
    ['https://velmoradb.com/downloads/VelmoraDB-Setup.exe', true],
    [' https://x/y ', true],
    ['http://x/y.exe', false],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['/relative', false],
    ['', false],
  ])('%j is opened: %s', (url, ok) => {
    expect(isSafeDownloadUrl(url)).toBe(ok)
  })
})

function host(inner: ReturnType<typeof defineComponent>) {
  return defineComponent(() => () => h(NConfigProvider, null, () => h(NMessageProvider, null, () => h(inner))))
}

describe('feedback and about dialogs', () => {
  beforeEach(() => {
    shell.reset()
    setActivePinia(createPinia())
    shell.handle('app_version', () => '1.3.0')
  })
  afterEach(() => {
    document.body.innerHTML = ''
  })

  it('a blank message is not sent; a message is sent trimmed with the version', async () => {
    shell.handle('submit_feedback', () => null)
    const inner = defineComponent(() => () => h(FeedbackDialog, { show: true }))
    mount(host(inner), { global: { plugins: [createAppI18n()] }, attachTo: document.body })
    await flushPromises()
    const send = document.querySelector<HTMLButtonElement>('[data-test="feedback-send"]')!
    send.click()
    await flushPromises()
    expect(shell.calls.filter((c) => c.cmd === 'submit_feedback')).toHaveLength(0)
    expect(document.body.textContent).toContain('Please enter your feedback')
    const area = document.querySelector<HTMLTextAreaElement>('[data-test="feedback-message"] textarea')!
    area.value = '  grid is slow \n'
    area.dispatchEvent(new Event('input'))
    await flushPromises()
    send.click()
    await flushPromises()
    const sent = shell.calls.filter((c) => c.cmd === 'submit_feedback')
    expect(sent).toHaveLength(1)
    expect(sent[0].args).toMatchObject({
      payload: { category: 'bug', message: 'grid is slow', contact: '', appVersion: '1.3.0' },
    })
  })

  it('about shows the version, then the download button of a newer one, and opens only https', async () => {
    shell.handle('check_update', () => ({
      current: '1.3.0',
      latest: '1.4.0',
      hasUpdate: true,
      url: 'https://velmoradb.com/x.exe',
      notes: '',
    }))
    const inner = defineComponent(() => () => h(AboutDialog, { show: true }))
    mount(host(inner), { global: { plugins: [createAppI18n()] }, attachTo: document.body })
    await flushPromises()
    expect(document.querySelector('[data-test="about-version"]')!.textContent).toBe('v1.3.0')
    document.querySelector<HTMLButtonElement>('[data-test="about-check"]')!.click()
    await flushPromises()
    const dl = document.querySelector<HTMLButtonElement>('[data-test="about-download"]')!
    expect(dl.textContent).toContain('New version 1.4.0 available')
    expect(document.querySelector('[data-test="about-latest"]')).toBeNull()
    const opened = vi.spyOn(shell, 'openUrl')
    dl.click()
    await flushPromises()
    expect(opened.mock.calls).toEqual([['https://velmoradb.com/x.exe']])
  })
})
