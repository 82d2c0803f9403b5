#pragma once

#include <QList>
#include <QWidget>

class CusPushButton;
class QLabel;
class QLineEdit;

// Process-wide looks of the numbered page buttons.
extern const QString g_pageButtonStyle;        // not the current page
extern const QString g_pageButtonCurrentStyle; // the current page

// The page bar under a list: "首页", previous, five numbered buttons, next,
// "尾页", "跳转到 [n] 页" and "共 n 页". The owner sets the page count and
// current page with setPageInfo() after each load; the bar emits gotoPage()
// with the page the user chose (1 to the page count) and the owner loads it.
// The numbered block normally covers 1-5, 6-10, ...; near the end it is
// pulled back so that it ends at the last page.
class PageInfoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PageInfoWidget(QWidget *parent = nullptr);
    ~PageInfoWidget() override;

    void setPageInfo(int pageCount, int currentPage);
    int currentPage() const { return blockStart + blockIndex; }

Q_SIGNALS:
    void gotoPage(int pageIndex);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void on_buttonFirstPage_clicked();
    void on_buttonLastPage_clicked();
    void on_buttonPrevPage_clicked();
    void on_buttonNextPage_clicked();
    void on_editGotoPage_returnPressed();

private:
    void buildForm();
    void onPageButtonClicked(int index);
    void placeBlock(int page);
    void refreshButtons();
    void emitCurrent();

    int blockStart = 1;
    int blockIndex = 0;
    int pageCount = 5;
    QList<CusPushButton *> pageButtons;
    CusPushButton *buttonPrevPage = nullptr;
    CusPushButton *buttonNextPage = nullptr;
    QLineEdit *editGotoPage = nullptr;
    QLabel *labelTotalPage = nullptr;
};
