/*
 * Holds the fixed table of product labels and hands out references to its rows, which stay valid
 * for the whole run.
 */
#include "pages/Products.h"

#include <iterator>

namespace {

// The row's position is the product type, so rows must stay in enum order. The poster's ".pos"
// here differs from the ".qpb" its packed project gets in an order.
const ProductLabels kProducts[] = {
    {"/buch", ".qgb", TextKey::MainProjectFilter0, TextKey::MainText0, TextKey::MainText0, TextKey::WorkBookProterity,
     TextKey::OrderBook},
    {"/kalender", ".qka", TextKey::MainProjectFilter1, TextKey::MainText33, TextKey::MainText33,
     TextKey::WorkCalendarProperties, TextKey::OrderCalendar},
    {"/poster", ".pos", TextKey::MainProjectFilter2, TextKey::MainText34, TextKey::MainText34,
     TextKey::WorkPosterProperties, TextKey::OrderPoster},
    {"/karte", ".qkr", TextKey::MainProjectFilter3, TextKey::MainText35, TextKey::MainText35,
     TextKey::WorkCardProperties, TextKey::OrderCards},
    {"/fotos", ".qfo", TextKey::MainProjectFilter4, TextKey::MainPhotoPrintsName, TextKey::MainPhotoPrintsFile,
     TextKey::WorkPhotoPrintsProperties, TextKey::OrderPhotoPrints},
};
// Catches a missing or extra row, but not two rows swapped.
static_assert(std::size(kProducts) == ProductPhotoPrints + 1, "one row per product type");

} // namespace

const ProductLabels &productLabels(int productType)
{
    // Both bounds are checked before indexing, so -1 or 5 yields row 0.
    return kProducts[productType >= ProductBook && productType <= ProductPhotoPrints ? productType : ProductBook];
}
