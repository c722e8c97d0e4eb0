import '@fontsource-variable/manrope'
import '@fontsource-variable/jetbrains-mono'
import './styles/global.css'
import { createPinia } from 'pinia'
import { createApp } from 'vue'
import App from './App.vue'
import { createAppI18n } from './i18n'

// Every context menu of the page is drawn by its components; the webview's
// own menu never shows.
window.addEventListener('contextmenu', (e) => e.preventDefault())

createApp(App).use(createPinia()).use(createAppI18n()).mount('#app')
