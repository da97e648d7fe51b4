// Page units and centimetres. A page's sizes and positions are kept in
// 1/300 inch (the shipped poster 20x30 is 2362 x 3543 units). The price page's
// poster label and the print preview's size marks both print a poster's size
// in centimetres through this one conversion.
#pragma once

namespace qb {

constexpr double kPageUnitsPerInch = 300.0;

constexpr double pageUnitsToCm(double units) { return units * 2.54 / kPageUnitsPerInch; }

// The printed size of one side of a poster. Every kind but the plain poster
// (format number 9) is mounted: 10 cm of the page go round the frame.
constexpr double posterPrintedCm(double units, int formatNumber)
{
    return pageUnitsToCm(units) - (formatNumber != 9 ? 10.0 : 0.0);
}

} // namespace qb
