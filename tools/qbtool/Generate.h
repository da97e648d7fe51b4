// "qbtool generate KIND ...": each product's generator registers its own kind
// (book, calendar, cards, poster) from its own file, so the products' commands
// grow apart without touching one another.
#pragma once
#include "Command.h"

struct QbGenerateKind {
    // kind: the word after "generate"; usage: the whole line after "qbtool ".
    // The handler gets the arguments after the kind.
    QbGenerateKind(const char *kind, const char *usage, QbHandler handler);
};
