// The page's decorations (the drifting background, the welcome mark, the
// title's shimmer) move only while the user is at work. On a software-rendered
// display every frame of a moving layer is repainted by the processor, so an
// idle window that kept them going would burn cores for nothing. After
// `restMs` without input the root element gets `motion-rest`, which pauses
// them (styles/global.css); the next input lifts it.

export const MOTION_REST_CLASS = 'motion-rest'
export const MOTION_REST_MS = 4000

const INPUT_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'touchstart'] as const

export interface MotionClock {
  now(): number
  setTimeout(fn: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

const realClock: MotionClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
}

// Watches `target` for input and marks `root` at rest after `restMs` without
// any; returns the function that stops watching (and lifts the mark).
export function watchMotionRest(
  root: Element,
  target: EventTarget,
  restMs = MOTION_REST_MS,
  clock: MotionClock = realClock,
): () => void {
  let lastInput = clock.now()
  let timer: unknown = null

  // One timer at a time, re-armed only when it fires: input itself only
  // notes the time, so a moving pointer costs no timer churn.
  function check() {
    timer = null
    const idle = clock.now() - lastInput
    if (idle >= restMs) root.classList.add(MOTION_REST_CLASS)
    else timer = clock.setTimeout(check, restMs - idle)
  }

  function onInput() {
    lastInput = clock.now()
    if (timer !== null) return
    root.classList.remove(MOTION_REST_CLASS)
    timer = clock.setTimeout(check, restMs)
  }

  const opts: AddEventListenerOptions = { capture: true, passive: true }
  for (const e of INPUT_EVENTS) target.addEventListener(e, onInput, opts)
  timer = clock.setTimeout(check, restMs)

  return () => {
    for (const e of INPUT_EVENTS) target.removeEventListener(e, onInput, opts)
    if (timer !== null) clock.clearTimeout(timer)
    timer = null
    root.classList.remove(MOTION_REST_CLASS)
  }
}
