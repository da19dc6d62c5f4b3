// The main window's components: built once, as a form resource would hold them.
#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "client/book/qt/report_list.h"
#include "client/ui/mailbox_model.h"
#include "client/ui/main_form.h"
#include "client/ui/pictures.h"

namespace {

// Background of every label made by Heading: the contacts caption, the search caption and the
// message list's caption.
const QColor kHeadingColour(0xA6, 0xCA, 0xF0);  // sky blue

// The status line: one panel drawn by the main window.
class OwnerDrawPanel : public QWidget {
 public:
  // The panel is a child of the window's status bar, so it is destroyed with the window and form_
  // stays valid for each paint.
  OwnerDrawPanel(TMainForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter canvas(this);
    // RepaintStatusBar only calls update(), so the text and colour come from CurrentStatusLine at
    // paint time. Panel index 0 is the only one StatusBarDrawPanel draws; any other index makes it
    // return without drawing.
    form_->StatusBarDrawPanel(canvas, rect(), 0);
  }

 private:
  TMainForm* form_;
};

QLabel* Heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  // Without auto-fill the palette's window colour is not painted behind the label, and the heading
  // would show no blue.
  label->setAutoFillBackground(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, kHeadingColour);
  label->setPalette(palette);
  // One text line plus 6 pixels of padding: a 13-pixel line gives a 19-pixel heading.
  label->setFixedHeight(label->fontMetrics().height() + 6);
  return label;
}

// A bare named frame with no layout; each caller lays it out itself.
QFrame* Panel(const QString& name, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  return panel;
}

}  // namespace

// Both roles are set so the colour shows whichever of the two the style draws the caption with.
// Highlight uses it to mark one quick-menu button, and ResetQuickMenuHighlight uses it to return
// all five to black.
void TMainForm::SetTextColour(QToolButton* button, const QColor& colour) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, colour);
  palette.setColor(QPalette::WindowText, colour);
  button->setPalette(palette);
}

// Must run before BuildQuickMenu, BuildContactsView and BuildMenus, which connect or add these
// actions; the constructor calls them in that order.
void TMainForm::BuildActions() {
  // Each action's parent is the window, so it lives as long as the window whichever menus or
  // buttons show it.
  auto make = [this](const char* name, const QString& text, const QIcon& icon = {}) {
    auto* action = new QAction(icon, text, this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  // Each caption marks its menu mnemonic ("&"), which only underlines it; the
  // tool buttons show the caption without it.
  actContactEdit = make("actContactEdit", QStringLiteral("&Редактировать"), EditPicture());
  actContactAdd = make("actContactAdd", QStringLiteral("&Добавить"), AddPicture());
  actSearch = make("actSearch", QStringLiteral("&Поиск"), SearchPicture());
  actContactRemove = make("actContactRemove", QStringLiteral("&Удалить"), RemovePicture());
  // The four contact commands share one category property.
  for (QAction* action : {actContactEdit, actContactAdd, actSearch, actContactRemove})
    action->setProperty("category", QStringLiteral("ManageContacts"));
  actCompose = make("actCompose", QStringLiteral("&Написать сообщение"));
  actConnect = make("actConnect", QStringLiteral("&Подключиться к серверу"));
  actOptions = make("actOptions", QStringLiteral("Н&астройки"));

  // Tool buttons, the context menu and the service menu all reach these commands through the
  // actions, so one connection per action serves every place that shows it.
  connect(actContactEdit, &QAction::triggered, this, &TMainForm::actContactEditExecute);
  connect(actContactAdd, &QAction::triggered, this, &TMainForm::actContactAddExecute);
  connect(actSearch, &QAction::triggered, this, &TMainForm::actSearchExecute);
  connect(actContactRemove, &QAction::triggered, this, &TMainForm::actContactRemoveExecute);
  connect(actCompose, &QAction::triggered, this, &TMainForm::actComposeExecute);
  connect(actConnect, &QAction::triggered, this, &TMainForm::actConnectExecute);
  connect(actOptions, &QAction::triggered, this, &TMainForm::actOptionsExecute);
}

void TMainForm::BuildQuickMenu() {
  QuikMenu = Panel(QStringLiteral("QuikMenu"), this);
  // Fixed width, with buttons placed by absolute geometry rather than a layout. At 100 pixels from
  // x = 2, each button ends at 102 inside the 105-pixel column.
  QuikMenu->setFixedWidth(105);
  QuikMenu->setAutoFillBackground(true);
  QPalette white = QuikMenu->palette();
  white.setColor(QPalette::Window, Qt::white);
  QuikMenu->setPalette(white);

  auto button = [this](const char* name, const QString& caption, const QIcon& picture, int top) {
    auto* b = new QToolButton(QuikMenu);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setIcon(picture);
    b->setIconSize(QSize(40, 40));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    // Each button is 80 pixels high and the tops go 2, 82, 162, 242, 322, so they stack without
    // gaps; the last ends at 402.
    b->setGeometry(2, top, 100, 80);
    SetTextColour(b, Qt::black);
    return b;
  };
  qmCompose = button("qmCompose", QStringLiteral("Написать"), ComposePicture(), 2);
  qmOutBox = button("qmOutBox", QStringLiteral("Отправленные"), OutBoxPicture(), 82);
  qmInBox = button("qmInBox", QStringLiteral("Принятые"), InBoxPicture(), 162);
  qmContacts = button("qmContacts", QStringLiteral("Контакты"), ContactsPicture(), 242);
  qmOptions = button("qmOptions", QStringLiteral("Настройки"), OptionsPicture(), 322);

  // Compose and Options trigger their actions so the button and the menu item run the same
  // command. The mailbox and contacts buttons call the same handlers the File menu uses.
  connect(qmCompose, &QToolButton::clicked, actCompose, &QAction::trigger);
  connect(qmOutBox, &QToolButton::clicked, this, &TMainForm::qmOutBoxClick);
  connect(qmInBox, &QToolButton::clicked, this, &TMainForm::qmInBoxClick);
  connect(qmContacts, &QToolButton::clicked, this, &TMainForm::qmContactsClick);
  connect(qmOptions, &QToolButton::clicked, actOptions, &QAction::trigger);
}

void TMainForm::BuildContactsView() {
  // Laid out by PlaceContactsView: the search panel opens over the bottom of
  // the list, and the search command gives it the room.
  PanelContacts = Panel(QStringLiteral("PanelContacts"), this);
  // Its resizes reach eventFilter, which calls PlaceContactsView. The filter is installed before
  // ContactsSearchPanel exists, which is why eventFilter checks that pointer first.
  PanelContacts->installEventFilter(this);

  CaptionContacts = Heading(QStringLiteral(" Контакты"), PanelContacts);
  CaptionContacts->setObjectName(QStringLiteral("CaptionContacts"));

  ToolBarContacts = new QToolBar(PanelContacts);
  ToolBarContacts->setObjectName(QStringLiteral("ToolBarContacts"));
  ToolBarContacts->setIconSize(QSize(16, 16));
  auto toolButton = [this](const char* name, QAction* action) {
    auto* b = new QToolButton(ToolBarContacts);
    b->setObjectName(QString::fromLatin1(name));
    // The button takes its text, icon and enabled state from the action, so disabling an action
    // also disables its button.
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBarContacts->addWidget(b);
    return b;
  };
  ContactAdd = toolButton("ContactAdd", actContactAdd);
  ContactEdit = toolButton("ContactEdit", actContactEdit);
  ContactRemove = toolButton("ContactRemove", actContactRemove);
  ContactSearch = toolButton("ContactSearch", actSearch);

  ContactsList = new TReportList(
      {QStringLiteral("абонент"), QStringLiteral("номер телефона"), QStringLiteral("группа")}, true, PanelContacts);
  ContactsList->setObjectName(QStringLiteral("ContactsList"));
  // Lets eventFilter turn Enter into editing and Delete into removing the selected contact.
  ContactsList->installEventFilter(this);
  ContactsList->setColumnWidth(0, 200);
  ContactsList->setColumnWidth(1, 150);

  // FormCreate later copies these three actions into the service menu's contact list and adds
  // search there.
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  PopupMenu->addAction(actContactAdd);
  PopupMenu->addAction(actContactEdit);
  PopupMenu->addAction(actContactRemove);
  // Aliases to the same actions, not separate items.
  pumAdd = actContactAdd;
  pumEdit = actContactEdit;
  pumRemove = actContactRemove;
  ContactsList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ContactsList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu->popup(ContactsList->viewport()->mapToGlobal(at)); });
  connect(ContactsList, &QTreeWidget::itemDoubleClicked, this, &TMainForm::actContactEditExecute);

  ContactsSearchPanel = Panel(QStringLiteral("ContactsSearchPanel"), PanelContacts);
  // Fixed height so PlaceContactsView can put it flush with the panel's bottom edge.
  ContactsSearchPanel->setFixedHeight(kSearchPanelHeight);
  auto* search = new QGridLayout(ContactsSearchPanel);
  search->setContentsMargins(0, 0, 4, 2);
  search->setVerticalSpacing(2);
  CaptionSearch = Heading(QStringLiteral(" Поиск"), ContactsSearchPanel);
  CaptionSearch->setObjectName(QStringLiteral("CaptionSearch"));
  search->addWidget(CaptionSearch, 0, 0, 1, 4);
  NameLabel = new QLabel(QStringLiteral("Имя абонента:"), ContactsSearchPanel);
  NameToSearch = new QLineEdit(ContactsSearchPanel);
  NameToSearch->setObjectName(QStringLiteral("NameToSearch"));
  NameLabel->setBuddy(NameToSearch);
  GroupLabel = new QLabel(QStringLiteral("Группа:"), ContactsSearchPanel);
  GroupLabel->setObjectName(QStringLiteral("GroupLabel"));
  GroupToSearch = new QComboBox(ContactsSearchPanel);
  GroupToSearch->setObjectName(QStringLiteral("GroupToSearch"));
  GroupToSearch->setEditable(true);
  GroupLabel->setBuddy(GroupToSearch);
  search->addWidget(NameLabel, 1, 0);
  search->addWidget(NameToSearch, 1, 1);
  search->addWidget(GroupLabel, 1, 2);
  search->addWidget(GroupToSearch, 1, 3);
  search->setColumnStretch(1, 1);
  search->setColumnStretch(3, 1);
  // Hidden until actSearchExecute shows it.
  ContactsSearchPanel->hide();
  // A change in either field refilters the list at once, each keystroke included.
  connect(NameToSearch, &QLineEdit::textChanged, this, &TMainForm::NameToSearchChange);
  connect(GroupToSearch, &QComboBox::currentTextChanged, this, &TMainForm::NameToSearchChange);
}

// Places the caption, toolbar and list from the top, and the search panel at the bottom even while
// it is hidden, so showing it needs no new layout. For example, with a 400-pixel panel, a 19-pixel
// caption and a 25-pixel toolbar, the list runs from 44 to 400, or to 400 − kListGivesUp while the
// search is shown.
void TMainForm::PlaceContactsView() {
  const int width = PanelContacts->width();
  const int height = PanelContacts->height();
  CaptionContacts->setGeometry(0, 0, width, CaptionContacts->height());
  const int toolTop = CaptionContacts->height();
  ToolBarContacts->setGeometry(0, toolTop, width, ToolBarContacts->sizeHint().height());
  const int listTop = toolTop + ToolBarContacts->height();
  const int listBottom = height - (ContactsSearchPanel->isVisible() ? kListGivesUp : 0);
  // A panel shorter than the caption plus the toolbar clamps the list height to zero instead of a
  // negative height.
  ContactsList->setGeometry(0, listTop, width, std::max(0, listBottom - listTop));
  ContactsSearchPanel->setGeometry(0, height - kSearchPanelHeight, width, kSearchPanelHeight);
  // Keeps the search panel above the list wherever the two overlap.
  ContactsSearchPanel->raise();
}

void TMainForm::BuildMessageView() {
  PanelMessageBox = Panel(QStringLiteral("PanelMessageBox"), this);
  auto* column = new QVBoxLayout(PanelMessageBox);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Empty until the inbox or outbox command sets the caption.
  PanelMBCaption = Heading(QString(), PanelMessageBox);
  PanelMBCaption->setObjectName(QStringLiteral("PanelMBCaption"));
  column->addWidget(PanelMBCaption);
  MessageTable = new QTreeView(PanelMessageBox);
  MessageTable->setObjectName(QStringLiteral("MessageTable"));
  SetReportStyle(*MessageTable, false);
  // The model is the table's child and goes with it. The inbox and outbox commands load a file
  // into this table.
  MessageTable->setModel(new MailboxModel(MessageTable));
  MessageTable->setColumnWidth(0, 120);
  MessageTable->setColumnWidth(1, 130);
  column->addWidget(MessageTable, 1);
  // Hidden at start, so the contacts panel takes the whole stretch. The mailbox and contacts
  // commands each hide the other panel.
  PanelMessageBox->hide();
}

void TMainForm::BuildMenus() {
  MainMenu = menuBar();
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  // Alt with a caption's marked letter opens its menu, and F10 the first one.
  mmFile = MainMenu->addMenu(QStringLiteral("&Файл"));
  mmFile->setObjectName(QStringLiteral("mmFile"));
  // Same handlers as the quick-menu buttons, so the highlight and the panel switch match either
  // way in.
  mmInBox = mmFile->addAction(QStringLiteral("&Принятые"), this, &TMainForm::qmInBoxClick);
  mmOutBox = mmFile->addAction(QStringLiteral("&Отправленные"), this, &TMainForm::qmOutBoxClick);
  mmContacts = mmFile->addAction(QStringLiteral("&Контакты"), this, &TMainForm::qmContactsClick);
  mmClose = mmFile->addAction(QStringLiteral("&Выход"), this, &TMainForm::mmCloseClick);
  mmClose->setShortcut(QKeySequence::Quit);
  // An action on the window reaches the F10 key wherever the focus is inside the window.
  auto* openMenu = new QAction(this);
  openMenu->setShortcut(Qt::Key_F10);
  // Makes the File menu the menu bar's active entry.
  connect(openMenu, &QAction::triggered, this, [this] { MainMenu->setActiveAction(mmFile->menuAction()); });
  addAction(openMenu);

  mmServices = MainMenu->addMenu(QStringLiteral("&Сервис"));
  mmServices->setObjectName(QStringLiteral("mmServices"));
  mmServices->addAction(actConnect);
  mmConnect = actConnect;
  PerformMailCheck = mmServices->addAction(QStringLiteral("&Считать сообщения"), this, &TMainForm::PerformMailCheckClick);
  mmServices->addAction(actCompose);
  mmCompose = actCompose;
  // Created empty here; FormCreate fills it once the popup menu exists.
  mmContactsList = mmServices->addMenu(QStringLiteral("Список &контактов"));
  mmContactsList->setObjectName(QStringLiteral("mmContactsList"));
  // FormCreate puts separators before this item and before the contact-list submenu, so those
  // items must exist by then.
  mmServices->addAction(actOptions);
  mmOptions = actOptions;

  mmInBox->setObjectName(QStringLiteral("mmInBox"));
  mmOutBox->setObjectName(QStringLiteral("mmOutBox"));
  mmContacts->setObjectName(QStringLiteral("mmContacts"));
  mmClose->setObjectName(QStringLiteral("mmClose"));
  PerformMailCheck->setObjectName(QStringLiteral("PerformMailCheck"));
}

void TMainForm::BuildStatusBar() {
  StatusBar = statusBar();
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusBar->setAutoFillBackground(true);
  QPalette face = StatusBar->palette();
  // The bar takes the button face colour as its background.
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  StatusBar->setPalette(face);
  // Removes the frame the style would draw around the owner-drawn panel.
  StatusBar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
  StatusPanel = new OwnerDrawPanel(this, StatusBar);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  // 200 at the least, and the whole status line when the window gives it: a
  // long server address is shown whole.
  StatusPanel->setMinimumWidth(200);
  // One text line plus 4 pixels, enough for the bold underlined status text.
  StatusPanel->setMinimumHeight(StatusBar->fontMetrics().height() + 4);
  StatusBar->addWidget(StatusPanel, 1);
}
