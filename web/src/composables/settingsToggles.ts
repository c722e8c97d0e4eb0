// Setting switches shared by the top bar and the command palette. A change
// takes effect at once; a failure to store it is shown, not swallowed.
import { useMessage } from 'naive-ui'
import { errorText, useAppStore } from '../stores/app'

export function useSettingsToggles() {
  const store = useAppStore()
  const message = useMessage()

  function persist() {
    store.persistSettings().catch((err) => message.error(errorText(err)))
  }

  return {
    toggleTheme() {
      store.settings.theme = store.settings.theme === 'dark' ? 'light' : 'dark'
      persist()
    },
    setLang(code: string) {
      store.settings.lang = code
      persist()
    },
    toggleSidebar() {
      store.settings.showSidebar = !store.settings.showSidebar
      persist()
    },
    toggleRightPanel() {
      store.settings.showRightPanel = !store.settings.showRightPanel
      persist()
    },
  }
}
