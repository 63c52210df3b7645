// A frame value's colour as CSS, from the viewer's colour map (256 RGB triples).
export function cssColour(colourMap, value) {
  return `rgb(${colourMap[3 * value]}, ${colourMap[3 * value + 1]}, ${colourMap[3 * value + 2]})`;
}
