// Installs the product-properties dialog and the scrapbook design picker as
// the dialogs the product-properties command runs. The program calls it once
// at start-up; tests install scripted ones instead.
#pragma once

namespace qb {

void installProductDialogs();
// The frame and envelope choice the cart asks for framed posters and cards;
// called after the cart's own dialogs are installed.
void installCartFrameChoice();

} // namespace qb
