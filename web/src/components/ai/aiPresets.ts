// The AI provider presets and the model picker's options, apart from the
// dialog so the rules can be checked without drawing anything.
import { DEFAULT_AI_BASE_URL } from '../../stores/app'

export interface AiProviderPreset {
  label: string
  baseUrl: string
  models: string[]
}

export const aiProviderPresets: readonly AiProviderPreset[] = [
  {
    label: '通义千问 · DashScope',
    baseUrl: DEFAULT_AI_BASE_URL,
    models: ['qwen-max', 'qwen-plus', 'qwen-turbo', 'qwen-long', 'qwen2.5-72b-instruct', 'qwen2.5-coder-32b-instruct'],
  },
  { label: 'DeepSeek', baseUrl: 'https://api.deepseek.com', models: ['deepseek-chat', 'deepseek-reasoner'] },
  {
    label: 'Kimi · Moonshot',
    baseUrl: 'https://api.moonshot.cn/v1',
    models: ['kimi-k2-0905-preview', 'moonshot-v1-8k', 'moonshot-v1-32k', 'moonshot-v1-128k'],
  },
  {
    label: '智谱 · GLM',
    baseUrl: 'https://open.bigmodel.cn/api/paas/v4',
    models: ['glm-4.5', 'glm-4-plus', 'glm-4-air', 'glm-4-flash'],
  },
  {
    label: 'OpenAI',
    baseUrl: 'https://api.openai.com/v1',
    models: ['gpt-4o', 'gpt-4o-mini', 'gpt-4.1', 'gpt-4.1-mini', 'o3-mini'],
  },
  {
    label: '硅基流动 · SiliconFlow',
    baseUrl: 'https://api.siliconflow.cn/v1',
    models: ['deepseek-ai/DeepSeek-V3', 'Qwen/Qwen2.5-72B-Instruct', 'Qwen/Qwen2.5-Coder-32B-Instruct'],
  },
  { label: '百川 · Baichuan', baseUrl: 'https://api.baichuan-ai.com/v1', models: ['Baichuan4', 'Baichuan3-Turbo'] },
  { label: 'MiniMax', baseUrl: 'https://api.minimax.chat/v1', models: ['abab6.5s-chat', 'MiniMax-Text-01'] },
  {
    label: 'Ollama · 本地',
    baseUrl: 'http://localhost:11434/v1',
    models: ['llama3.1', 'qwen2.5', 'qwen2.5-coder', 'mistral', 'gemma2'],
  },
]

// The base URL of the first preset that offers `model`, if any.
export function baseUrlForModel(model: string): string | undefined {
  return aiProviderPresets.find((p) => p.models.includes(model))?.baseUrl
}

export interface ModelOptionGroup {
  type: 'group'
  label: string
  key: string
  children: { label: string; value: string }[]
  [extra: string]: unknown
}

// The presets whose models contain the typed text (ignoring case and the
// white space around it), one group each, in preset order.
export function modelOptions(typed: string | null | undefined): ModelOptionGroup[] {
  const q = (typed ?? '').trim().toLowerCase()
  const groups: ModelOptionGroup[] = []
  for (const p of aiProviderPresets) {
    const kept = p.models.filter((m) => m.toLowerCase().includes(q))
    if (kept.length === 0) continue
    groups.push({ type: 'group', label: p.label, key: p.label, children: kept.map((m) => ({ label: m, value: m })) })
  }
  return groups
}
