/*
 * Runs a page bar on three numbers: blockStart, the page on the first numbered button; blockIndex,
 * the current button's place in the block; and pageCount. The current page is the sum of the first
 * two. Handlers that change the page adjust these numbers and finish in emitCurrent(), which
 * redraws the bar and emits gotoPage() without waiting for the page to load. setPageInfo() redraws
 * without emitting, so calling it after a load does not start another one.
 */
#include "client/widgets/pageinfowidget.h"

#include "client/widgets/cuspushbutton.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

// A const at namespace scope is private to its source file by default; the extern declarations in
// the header are what make these two visible elsewhere.
const QString g_pageButtonStyle = QStringLiteral("QPushButton{background: white;}");
const QString g_pageButtonCurrentStyle = QStringLiteral(
    "QPushButton{background: #EBF5FF; border:1px solid #007AFF; color: #007AFF; border-radius: 3px;}");

namespace {

const QString kSmallText = QStringLiteral("font-size:13px;\ncolor:#333333;");

CusPushButton *addButton(QWidget *parent, QHBoxLayout *layout, const QString &name, const QString &text,
                         int width)
{
    auto *button = new CusPushButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setFixedSize(width, 21);
    layout->addWidget(button);
    return button;
}

QLabel *addLabel(QWidget *parent, QHBoxLayout *layout, const QString &name, const QString &text, int width)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFixedSize(width, 20);
    label->setStyleSheet(kSmallText);
    layout->addWidget(label);
    return label;
}

} // namespace

PageInfoWidget::PageInfoWidget(QWidget *parent)
    : QWidget(parent)
{
    buildForm();
    connect(buttonPrevPage, &QPushButton::clicked, this, &PageInfoWidget::on_buttonPrevPage_clicked);
    connect(buttonNextPage, &QPushButton::clicked, this, &PageInfoWidget::on_buttonNextPage_clicked);
    // These two buttons have no member, so they are found by the object names given in
    // buildForm(). The names must match, and buildForm() must have run, or findChild() returns
    // null.
    connect(findChild<QPushButton *>(QStringLiteral("buttonFirstPage")), &QPushButton::clicked, this,
            &PageInfoWidget::on_buttonFirstPage_clicked);
    connect(findChild<QPushButton *>(QStringLiteral("buttonLastPage")), &QPushButton::clicked, this,
            &PageInfoWidget::on_buttonLastPage_clicked);
    // Enter counts also when the field is empty, which its validator would
    // not let through as returnPressed.
    editGotoPage->installEventFilter(this);
}

bool PageInfoWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editGotoPage && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad. Returning true keeps the
        // line edit from handling the key as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            on_editGotoPage_returnPressed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

PageInfoWidget::~PageInfoWidget() = default;

void PageInfoWidget::buildForm()
{
    setObjectName(QStringLiteral("PageInfoWidget"));
    resize(500, 24);
    setMinimumSize(480, 23);
    setMaximumSize(660, 24);
    auto *row = new QHBoxLayout(this);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(5);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    addButton(this, row, QStringLiteral("buttonFirstPage"), QStringLiteral("首页"), 40);
    buttonPrevPage = addButton(this, row, QStringLiteral("buttonPrevPage"), QString(), 21);

    auto *set = new QWidget(this);
    set->setObjectName(QStringLiteral("widgetPageButtonSet"));
    set->setMinimumSize(25, 21);
    set->setMaximumSize(315, 21);
    auto *setLayout = new QHBoxLayout(set);
    setLayout->setContentsMargins(0, 0, 0, 0);
    // The buttons stay hidden until refreshButtons() first runs. Each click handler captures the
    // button's position rather than a page number, since the page a button stands for changes with
    // blockStart.
    for (int i = 0; i < 5; ++i) {
        auto *button = new CusPushButton(set);
        button->setText(QString::number(i + 1));
        button->setMinimumSize(21, 21);
        button->setMaximumSize(63, 21);
        button->hide();
        connect(button, &QPushButton::clicked, this, [this, i] { onPageButtonClicked(i); });
        setLayout->addWidget(button);
        pageButtons << button;
    }
    row->addWidget(set);

    buttonNextPage = addButton(this, row, QStringLiteral("buttonNextPage"), QString(), 21);
    addButton(this, row, QStringLiteral("buttonLastPage"), QStringLiteral("尾页"), 40);

    auto *jump = new QHBoxLayout;
    jump->setObjectName(QStringLiteral("horizontalLayout"));
    jump->setSpacing(5);
    jump->setContentsMargins(0, -1, 0, -1);
    jump->addStretch();
    addLabel(this, jump, QStringLiteral("labelGoTo"), QStringLiteral("跳转到"), 42);
    editGotoPage = new QLineEdit(this);
    editGotoPage->setObjectName(QStringLiteral("editGotoPage"));
    editGotoPage->setFixedSize(30, 22);
    editGotoPage->setStyleSheet(QStringLiteral("font-size:12px;\ncolor:#333333;"));
    editGotoPage->setContextMenuPolicy(Qt::NoContextMenu);
    // Restricts what can be typed but knows nothing of the page count, so
    // on_editGotoPage_returnPressed() still has to bring the number into range.
    editGotoPage->setValidator(new QIntValidator(0, 10000, editGotoPage));
    jump->addWidget(editGotoPage);
    addLabel(this, jump, QStringLiteral("labelPage"), QStringLiteral("页"), 15);
    jump->addStretch();
    labelTotalPage = addLabel(this, jump, QStringLiteral("labelTotalPage"), QStringLiteral("共 1 页"), 32);
    // addLabel() fixed the width at 32; this lets the label grow up to 96 for longer page counts.
    labelTotalPage->setMinimumSize(32, 20);
    labelTotalPage->setMaximumSize(96, 20);
    labelTotalPage->setLayoutDirection(Qt::LeftToRight);
    row->addLayout(jump);
}

void PageInfoWidget::setPageInfo(int count, int current)
{
    // An empty list still counts as one page. pageCount has to be set before placeBlock(), which
    // reads it. A current page outside the range is moved to the nearest end: page 20 of 12
    // becomes page 12.
    pageCount = count > 0 ? count : 1;
    placeBlock(current <= 0 ? 1 : qMin(current, pageCount));
    refreshButtons();
    editGotoPage->clear();
    labelTotalPage->setText(QStringLiteral("共 %1 页").arg(pageCount));
}

// Chooses the block that shows `page`, which must lie between 1 and pageCount. Page 7 of 20 gives
// remainder 2, so the block starts at 6 with index 1. Page 12 of 12 would start at 11, but 12 - 2
// + 5 = 15 reaches past the end, so the block becomes 8 to 12 with index 4.
void PageInfoWidget::placeBlock(int page)
{
    if (page <= 5) {
        blockStart = 1;
        blockIndex = page - 1;
        return;
    }
    // A multiple of five closes its block: page 10 gives start 6 and index 4.
    const int r = page % 5;
    if (r == 0) {
        blockStart = page - 4;
        blockIndex = 4;
        return;
    }
    blockStart = page - r + 1;
    if (page - r + 5 >= pageCount)
        blockStart = pageCount - 4;
    blockIndex = page - blockStart;
}

void PageInfoWidget::refreshButtons()
{
    for (int i = 0; i < pageButtons.size(); ++i) {
        CusPushButton *button = pageButtons.at(i);
        button->setText(QString::number(blockStart + i));
        // With fewer than five pages the surplus buttons disappear; for 3 pages, buttons 4 and 5
        // are hidden.
        button->setVisible(blockStart + i <= pageCount);
        button->setStyleSheet(i == blockIndex ? g_pageButtonCurrentStyle : g_pageButtonStyle);
    }
    buttonPrevPage->setEnabled(currentPage() != 1);
    buttonNextPage->setEnabled(currentPage() != pageCount);
}

// Redraws before emitting, because a directly connected owner may call setPageInfo() inside the
// signal, and its redraw then has to be the last one.
void PageInfoWidget::emitCurrent()
{
    refreshButtons();
    emit gotoPage(currentPage());
}

void PageInfoWidget::onPageButtonClicked(int index)
{
    blockIndex = index;
    emitCurrent();
}

void PageInfoWidget::on_buttonFirstPage_clicked()
{
    blockStart = 1;
    blockIndex = 0;
    emitCurrent();
}

void PageInfoWidget::on_buttonLastPage_clicked()
{
    // Of 12 pages the block starts at 8 with index 4. Of 3 pages, 3 - 4 is negative, so it starts
    // at 1 with index 2.
    blockStart = pageCount - 4 > 0 ? pageCount - 4 : 1;
    blockIndex = pageCount - blockStart;
    emitCurrent();
}

void PageInfoWidget::on_buttonPrevPage_clicked()
{
    if (currentPage() <= 1)
        return;
    // Stepping off the left end of the block. A regular block moves back by five to its last
    // button, so page 6 of 20 leads to start 1, index 4, page 5.
    if (--blockIndex < 0) {
        if (blockStart + 4 < pageCount) {
            blockStart -= 5;
            blockIndex = 4;
        } else {
            // This block ends at the last page and may have been pulled back, so it moves by the
            // size of the final group, which realigns it to 1, 6, 11 and so on. With 12 pages,
            // going back from page 8 gives r = 2, start 6, index 1, page 7. With 15 pages r is 5,
            // so page 11 leads to page 10.
            const int r = pageCount % 5 == 0 ? 5 : pageCount % 5;
            blockStart -= r;
            blockIndex = r - 1;
        }
    }
    emitCurrent();
}

void PageInfoWidget::on_buttonNextPage_clicked()
{
    if (currentPage() >= pageCount)
        return;
    const int oldStart = blockStart;
    if (++blockIndex > 4) {
        blockIndex = 0;
        blockStart += 5;
        // The next block would reach or pass the last page, so it is pulled back and the index
        // makes up for the shift. With 12 pages, going on from page 10 has oldStart 6: the start
        // becomes 8 and the index 6 + 5 - 8 = 3, which is page 11.
        if (oldStart + 9 >= pageCount) {
            blockStart = pageCount - 4;
            blockIndex = oldStart + 5 - blockStart;
        }
    }
    emitCurrent();
}

void PageInfoWidget::on_editGotoPage_returnPressed()
{
    bool ok = false;
    int n = editGotoPage->text().toInt(&ok);
    // An empty field fails toInt() and goes to page 1. A number out of range is corrected in the
    // field too, so the user sees which page was taken. gotoPage() is emitted even when that page
    // is already the current one.
    if (!ok || n <= 0) {
        n = 1;
        editGotoPage->setText(QStringLiteral("1"));
    } else if (n > pageCount) {
        n = pageCount;
        editGotoPage->setText(QString::number(pageCount));
    }
    placeBlock(n);
    emitCurrent();
}
