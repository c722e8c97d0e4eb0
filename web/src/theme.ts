import { darkTheme, lightTheme, type GlobalTheme, type GlobalThemeOverrides } from 'naive-ui'

export const FONT_UI =
  '"Manrope Variable", -apple-system, BlinkMacSystemFont, "Segoe UI", "Microsoft YaHei", "PingFang SC", Roboto, sans-serif'
export const FONT_MONO = '"JetBrains Mono Variable", "Cascadia Code", Consolas, Menlo, monospace'

const shared = {
  borderRadius: '8px',
  borderRadiusSmall: '6px',
  fontSize: '13.5px',
  fontFamily: FONT_UI,
  fontFamilyMono: FONT_MONO,
}

export const darkOverrides: GlobalThemeOverrides = {
  common: {
    ...shared,
    primaryColor: '#6D8BFF',
    primaryColorSuppl: '#6D8BFF',
    primaryColorHover: '#8AA1FF',
    primaryColorPressed: '#5A78EE',
    infoColor: '#41D0D8',
    infoColorHover: '#5FDDE4',
    infoColorPressed: '#33B7BF',
    bodyColor: '#1A1D24',
    cardColor: '#21252E',
    modalColor: '#21252E',
    popoverColor: '#272C37',
    tableColor: '#1E222A',
    tableColorHover: '#272C37',
    tableHeaderColor: '#1A1D24',
    tableColorStriped: '#20242D',
    borderColor: 'rgba(255, 255, 255, 0.12)',
    dividerColor: 'rgba(255, 255, 255, 0.08)',
    inputColor: '#14161B',
    inputColorDisabled: '#191c22',
    textColorBase: '#E7E9F0',
    textColor1: '#E7E9F0',
    textColor2: '#B8BFCC',
    textColor3: '#8B93A4',
  },
  DataTable: {
    thColor: '#1A1D24',
    thTextColor: '#9AA3B2',
    thFontWeight: '650',
    borderColor: 'rgba(255, 255, 255, 0.07)',
    tdColorHover: '#272C37',
  },
}

export const lightOverrides: GlobalThemeOverrides = {
  common: {
    ...shared,
    primaryColor: '#3257FF',
    primaryColorSuppl: '#3257FF',
    primaryColorHover: '#4B6CFF',
    primaryColorPressed: '#2748E0',
    infoColor: '#0A9FB0',
    infoColorHover: '#13B2C4',
    infoColorPressed: '#088997',
    bodyColor: '#F4F6FA',
    cardColor: '#FFFFFF',
    modalColor: '#FFFFFF',
    popoverColor: '#FFFFFF',
    tableColor: '#FFFFFF',
    tableColorHover: '#F0F3F9',
    tableHeaderColor: '#F4F6FA',
    tableColorStriped: '#FAFBFD',
    borderColor: 'rgba(15, 23, 42, 0.12)',
    dividerColor: 'rgba(15, 23, 42, 0.09)',
    inputColor: '#F7F9FC',
    textColorBase: '#161A22',
    textColor1: '#161A22',
    textColor2: '#46506A',
    textColor3: '#76819A',
  },
}

export interface ThemeChoice {
  theme: GlobalTheme
  overrides: GlobalThemeOverrides
  className: 'theme-dark' | 'theme-light'
}

// Anything but "dark" is drawn light, so an unknown stored value still renders.
export function themeFor(setting: string): ThemeChoice {
  return setting === 'dark'
    ? { theme: darkTheme, overrides: darkOverrides, className: 'theme-dark' }
    : { theme: lightTheme, overrides: lightOverrides, className: 'theme-light' }
}
