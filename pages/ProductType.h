// The product a project makes. It selects the file extension, the wizard, the
// page limits and how pages are drawn.
#pragma once

enum ProductType : int {
    ProductBook = 0,
    ProductCalendar = 1,
    ProductPoster = 2,
    ProductCards = 3,
    ProductPhotoPrints = 4,
};
