// The payload the feedback dialog sends, apart from the dialog.
import type { FeedbackPayload } from '../../api/types'

export type FeedbackCategory = 'bug' | 'suggestion' | 'other'

export interface FeedbackForm {
  category: FeedbackCategory
  message: string
  contact: string
  includeInfo: boolean
}

// The form as sent: message and contact trimmed, the platform only when the
// user lets it go along.
export function buildFeedbackPayload(form: FeedbackForm, appVersion: string, userAgent: string): FeedbackPayload {
  return {
    category: form.category,
    message: form.message.trim(),
    contact: form.contact.trim(),
    appVersion,
    platform: form.includeInfo ? userAgent : '',
  }
}
