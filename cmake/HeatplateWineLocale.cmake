# The locale every program of the Windows build runs in under wine: wine hands a program its
# command line and names its files in the locale's character set, and in the C locale (a
# fresh machine's, or a root shell's without LANG) it cannot map a name outside ASCII at all.
# C.UTF-8 is on every Debian, with or without the locales package; LC_ALL, so that neither
# LANG nor an LC_* of the caller's shell can take it back to ASCII.
set(HEATPLATE_WINE_LOCALE "LC_ALL=C.UTF-8")
