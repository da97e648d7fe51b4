// The starters that open a product's wizard and act on how it ended. The page
// view reaches them through the application; the windows around the project
// (main window, product properties, the book fill) come in as hooks, so the
// outcomes are tested without a main window.
#pragma once
#include <functional>

class CDrelmoDoc;
class CAssisten_Buch;
class CAssisten_Kart;
class CAssisten_Pos;
class QWidget;

namespace qb::wizard {

// What the book starter does after the sheet's modal run.
enum class BookOutcome {
    Fill,          // Finish before any generation: the book is built now
    Untouched,     // the program is ending (or the user quit it): nothing is changed
    CcProperties,  // Cancel with a CC format: format 0, then the product properties
    CcAgain,       // any other end with a CC format: message, then the wizard again
    ResetBook,     // Cancel after generation: empty book of format 0, then backgrounds
    Backgrounds,   // every other end: the theme's backgrounds (not for scrapbooks)
};
BookOutcome DecideBookOutcome(int result, bool generated, bool ccFormat, bool hasMainWindow);

struct StarterHooks {
    QWidget *parent = nullptr;
    bool firstStart = false;          // no restart question at program start
    std::function<bool()> hasMainWindow;
    std::function<void()> saveProject; // the save question was answered yes
    std::function<void()> refreshPageStrip;
    std::function<void()> bookProperties;
    std::function<void()> invalidateView;
    // Builds the book from the finished wizard; without one, the book
    // generator's fill builds it.
    std::function<void(CAssisten_Buch &)> fillBook;
    // The page view's running object number, which the fill continues.
    int *objectCounter = nullptr;
    // The last pages' ways out: the project's preview, the cart, the offline order.
    std::function<void()> preview;
    // True when the product is in the cart, or when the shop could not be
    // reached and the offline order ran in its place: the wizard then ends.
    std::function<bool()> addToCart;
    std::function<void()> orderOffline;
    // Runs the sheet and returns its result; without one, the sheet runs modally.
    std::function<int(CAssisten_Buch &)> runSheet;
    // The same for the card and poster sheets.
    std::function<int(CAssisten_Kart &)> runCardSheet;
    std::function<int(CAssisten_Pos &)> runPosterSheet;
    // Relabels the view's choice buttons after the card wizard (true: the
    // chosen cards fold horizontally).
    std::function<void(bool horizontalFold)> updateMenuTexts;
    // The poster format dialog; without one the poster wizard runs.
    std::function<void()> posterFormatDialog;
    // The poster wizard's price list.
    std::function<void()> showPrices;
    // The poster wizard's edit button: the page view's first update again.
    std::function<void()> viewFirstUpdate;
    // After the book is filled: the welcome window of the designer.
    std::function<void()> welcome;
};

// What the card starter does after the sheet's modal run.
enum class CardOutcome {
    SetPageSize, // Finish before any generation
    Discard,     // Cancel after generation: a new card project
    Keep,        // every other end
};
CardOutcome DecideCardOutcome(int result, bool generated);
// The card starter's two questions: the same as AskRestart.
bool AskCardRestart(CDrelmoDoc &doc, const StarterHooks &hooks);
void RunCardWizard(CDrelmoDoc &doc, const StarterHooks &hooks);
void RunPosterWizard(CDrelmoDoc &doc, const StarterHooks &hooks);

// The two questions before a running project is thrown away. False: the start is cancelled.
bool AskRestart(CDrelmoDoc &doc, const StarterHooks &hooks);
void RunBookWizard(CDrelmoDoc &doc, const StarterHooks &hooks);
// Empties the book after a cancelled generation: format 0, theme 0, default page numbers, white pages.
void ResetBook(CDrelmoDoc &doc);

} // namespace qb::wizard
