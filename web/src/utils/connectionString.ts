// Turns a pasted connection string (a MySQL URI or key=value pairs) into the
// fields of a connection form.

export interface ParsedConnection {
  host?: string
  // NaN when the text gave a port that is no number.
  port?: number
  user?: string
  password?: string
  defaultDb?: string
}

const URI =
  /^mysql(?:x|sh)?:\/\/(?:([^:@/]+)(?::([^@/]*))?@)?([^:/?#]+)(?::(\d+))?(?:\/([^?#]*))?(?:\?(.*))?$/i

const PAIR_FIELDS: Record<string, keyof ParsedConnection> = {
  host: 'host',
  server: 'host',
  hostname: 'host',
  addr: 'host',
  address: 'host',
  port: 'port',
  user: 'user',
  uid: 'user',
  username: 'user',
  password: 'password',
  pwd: 'password',
  passwd: 'password',
  database: 'defaultDb',
  db: 'defaultDb',
  dbname: 'defaultDb',
  'initial catalog': 'defaultDb',
}

const QUERY_FIELDS: Record<string, 'user' | 'password' | 'defaultDb'> = {
  user: 'user',
  username: 'user',
  password: 'password',
  pwd: 'password',
  database: 'defaultDb',
  db: 'defaultDb',
  dbname: 'defaultDb',
}

// Standard URI-component decoding; "+" stays "+". Throws on a malformed escape.
const decode = (s: string) => decodeURIComponent(s)

function parseUri(m: RegExpMatchArray): ParsedConnection | null {
  const [, user, password, host, port, path, query] = m
  const out: ParsedConnection = { host }
  try {
    if (user) out.user = decode(user)
    if (password !== undefined) out.password = decode(password)
    if (port !== undefined) out.port = Number(port)
    if (path) out.defaultDb = decode(path)
    if (query !== undefined) {
      for (const part of query.split('&')) {
        const [name, value = ''] = part.split('=')
        const field = QUERY_FIELDS[name.toLowerCase()]
        if (field) out[field] = decode(value)
      }
    }
  } catch {
    return null
  }
  return out
}

function parsePairs(text: string): ParsedConnection | null {
  const out: ParsedConnection = {}
  let recognised = false
  for (const piece of text.split(/[;,\n]|\s{2,}/)) {
    const eq = piece.indexOf('=')
    if (eq < 0) continue
    const name = piece.slice(0, eq).trim().toLowerCase()
    const value = piece.slice(eq + 1).trim()
    if (!value) continue
    const field = PAIR_FIELDS[name]
    if (!field) continue
    recognised = true
    if (field === 'port') out.port = Number(value)
    else out[field] = value
  }
  return recognised ? out : null
}

// The fields the text gives, or null when it can't be read. A result may lack
// a host (pairs without one); the caller decides whether that is enough.
export function parseConnectionString(input: string): ParsedConnection | null {
  let text = input.trim()
  if (!text) return null
  if (text.slice(0, 5).toLowerCase() === 'jdbc:') text = text.slice(5)
  const m = text.match(URI)
  return m ? parseUri(m) : parsePairs(text)
}
