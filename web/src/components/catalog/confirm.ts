// The native Yes/No box every destructive action asks first; closing it counts as No.
import { shell } from '../../api/shell'

export function confirmWarning(message: string, title: string): Promise<boolean> {
  return shell.ask(message, { title, kind: 'warning' }).catch(() => false)
}

// Writes `text` to the system clipboard: the asynchronous API where the page
// may use it, else the older copy command. Fails with the reason.
export async function writeClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text)
    return
  } catch {
    // fall through to the copy command
  }
  const area = document.createElement('textarea')
  area.value = text
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  area.select()
  const ok = document.execCommand('copy')
  area.remove()
  if (!ok) throw 'the clipboard is not available'
}

// Copies the CREATE text that `fetch` gives. An empty answer is a failure:
// there is nothing to paste, and the user must not be told otherwise.
export async function copyCreateStatement(
  fetch: () => Promise<string>,
  write: (text: string) => Promise<void>,
  emptyText: string,
): Promise<void> {
  const text = await fetch()
  if (text.trim() === '') throw emptyText
  await write(text)
}
