import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// The page is embedded in the executable, so every asset is bundled locally.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // One bundle read from memory; there is no network cost to split for.
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['tests/setup.ts'],
  },
})
