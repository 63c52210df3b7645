// The one reading of a number typed into the page (its address, its boxes), the same as the
// viewer's command line reads one (viewer/files/number_text.h): decimal digits, leading zeros
// and all ("0100" is 100), a sign only where the value may be below zero ("-5", "+5"), and
// nothing else: no blanks, exponents ("1e1") or hexadecimal ("0x10"), which Number() would
// take, nor fractions or trailing text.

// The whole number `text` names, from `low` to `high`; null for anything else.
export function wholeNumber(text, low, high) {
  const form = low < 0 ? /^[+-]?[0-9]+$/ : /^[0-9]+$/;
  if (typeof text !== "string" || !form.test(text)) return null;
  const value = Number(text) + 0; // + 0: "-0" is 0
  return value >= low && value <= high ? value : null;
}
