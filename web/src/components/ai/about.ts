// Rules of the About dialog, apart from the dialog.

// True for an absolute https address: the only kind of download address from
// the update manifest that is handed to the system's browser.
export function isSafeDownloadUrl(url: string): boolean {
  try {
    return new URL(url.trim()).protocol === 'https:'
  } catch {
    return false
  }
}
