#pragma once

#include <QString>

// Small rules of the app detail page, kept apart so they can be checked
// without building the page.

// True for a well-formed http or https address with a host. Addresses from
// the store server are opened or fetched only when this holds: the picture
// fetcher would read file: addresses, and the desktop opens any scheme.
bool isWebAddress(const QString &text);

// The screenshot row: how many 380-pixel columns a page of `pageWidth` has
// (at least one), and the gap between `shown` pictures in a row `rowWidth`
// wide with `columns` columns (never below 20).
int screenshotColumns(int pageWidth);
int screenshotSpacing(int rowWidth, int columns, int shown);
