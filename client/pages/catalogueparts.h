#pragma once

#include <QString>

class QWidget;

// Pieces shared by the catalogue pages that list cards by category: the
// all-apps page and the driver page.
namespace CatalogueParts {

// The look of the chosen category button.
extern const QString selectedButtonStyle;

// A plain widget with an object name, for style sheets and tests.
QWidget *namedWidget(QWidget *parent, const char *name);

// No spacing and no margins.
template<typename Layout>
Layout *tight(Layout *layout)
{
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Deletes every child of `container` (the old cards) and its layout.
void clearContainer(QWidget *container);

// Fills the emptied `container` with a centred grey "无结果"
// ("noResult_label").
void showNoResult(QWidget *container);

} // namespace CatalogueParts
