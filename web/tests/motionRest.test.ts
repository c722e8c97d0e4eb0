import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MOTION_REST_CLASS, watchMotionRest } from '../src/composables/motionRest'

describe('decorations come to rest when the user is idle', () => {
  let root: HTMLElement
  let stop: () => void

  beforeEach(() => {
    vi.useFakeTimers()
    root = document.createElement('div')
    stop = watchMotionRest(root, window, 4000)
  })
  afterEach(() => {
    stop()
    vi.useRealTimers()
  })

  const resting = () => root.classList.contains(MOTION_REST_CLASS)

  it('rests after the idle time with no input, and stays at rest with no timer left', () => {
    vi.advanceTimersByTime(3999)
    expect(resting()).toBe(false)
    vi.advanceTimersByTime(1)
    expect(resting()).toBe(true)
    // Nothing is left ticking while the page is idle.
    expect(vi.getTimerCount()).toBe(0)
  })

  it('moves again on input, and input keeps postponing the rest', () => {
    vi.advanceTimersByTime(4000)
    expect(resting()).toBe(true)
    for (const type of ['pointermove', 'keydown', 'wheel', 'pointerdown']) {
      window.dispatchEvent(new Event(type))
      expect(resting()).toBe(false)
      vi.advanceTimersByTime(3000)
      expect(resting()).toBe(false)
    }
    // Many events in a row keep one timer, not one each.
    for (let i = 0; i < 50; i++) window.dispatchEvent(new Event('pointermove'))
    expect(vi.getTimerCount()).toBe(1)
    vi.advanceTimersByTime(4000)
    expect(resting()).toBe(true)
  })

  it('stops watching: the mark is lifted and input no longer arms a timer', () => {
    vi.advanceTimersByTime(4000)
    stop()
    expect(resting()).toBe(false)
    window.dispatchEvent(new Event('keydown'))
    expect(vi.getTimerCount()).toBe(0)
  })
})
