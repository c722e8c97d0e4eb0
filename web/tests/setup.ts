// jsdom draws nothing, so it has no layout for text ranges; CodeMirror asks
// for them while it measures. Empty rectangles are what an unlaid-out page gives.
const emptyRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList
const emptyRect = () => ({ x: 0, y: 0, top: 0, left: 0, bottom: 0, right: 0, width: 0, height: 0, toJSON() {} }) as DOMRect
if (typeof Range !== 'undefined') {
  Range.prototype.getClientRects ??= emptyRects
  Range.prototype.getBoundingClientRect ??= emptyRect
}

// Nor does it answer media queries; naive-ui's tabs ask one when they mount.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList
}
