// How each product is named to the user and on disk: the designer's command
// switch, the project files' extension, the file dialog's filter, the names a
// project never saved is offered under, and the two menu entries that name
// the product. One row per product type; every such label comes from here.
#pragma once
#include "pages/ProductType.h"
#include "platform/TextKeys.h"

struct ProductLabels {
    const char *commandSwitch; // "/buch": the designer starts a new project of the product
    const char *extension;     // ".qgb", compared case-sensitively
    TextKey filter;            // the file dialogs' filter label
    TextKey askName;           // proposed when the user is asked to save the changes
    TextKey saveName;          // proposed by "Save as" for a project never saved
    TextKey propertiesEntry;   // Edit menu: the product properties
    TextKey orderEntry;        // Order menu: add the project to the cart
};

// The row of a product type; a type that is none gets the photo book's.
const ProductLabels &productLabels(int productType);
