// Installs the product-properties dialog and the scrapbook design picker as
// the dialogs the product-properties command runs. The program calls it once
// at start-up; tests install scripted ones instead.
#pragma once

namespace qb {

void installProductDialogs();

} // namespace qb
