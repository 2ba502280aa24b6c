/*
 * Runs the main window, which owns the request server and shows its start and stop lines in a
 * read-only log pane. ShowMainForm builds the form, whose constructor ends by starting the server,
 * and blocks until a close passes the administrator password; destroying the form then stops the
 * server. Menu items and tool buttons lead to the same set of actions. Start-up warnings and
 * failed register writes share one status bar button, which a timer keeps up to date.
 */
#include "host/MainFormUnit.h"

#include "admin/AboutFormUnit.h"
#include "admin/ChangePasswordFormUnit.h"
#include "admin/CheckPasswordFormUnit.h"
#include "admin/MessageBoxUnit.h"
#include "common/TranslationUnit.h"
#include "hand/HandWordsUnit.h"
#include "register/HandRegisterFormUnit.h"
#include "host/ApplicationUnit.h"
#include "host/InterfaceServerUnit.h"
#include "host/ProgramKindsUnit.h"
#include "host/WarningListFormUnit.h"
#include "interface/GlobalsUnit.h"
#include "interface/KindTestCommandUnit.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

#include <array>

namespace {

// The current kind's device, or null when the kind is unknown or has none.
TKindDevice* CurrentKindDevice()
{
    const TKindDescriptor* kind = FindProgramKind(InterfaceKind);
    return kind ? kind->Device.Get() : nullptr;
}

// "选项(&O)..." as a tool tip shows it: "选项".
QString CaptionWithoutMnemonic(QString caption)
{
    // The bracketed mnemonic comes first in the pattern so that "(&C)" goes as a whole; with the
    // lone "&" ahead of it nothing would change at "(", but a caption without brackets still needs
    // that second choice.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&|\\.\\.\\.$"));
    return caption.remove(mnemonic);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent)
    , StatusBar(new QStatusBar(this))
    , MainMenu(new QMenuBar(this))
    , InfoMemo(new QPlainTextEdit(this))
    , ToolBar(new QToolBar(this))
    , ActionList(new QObject(this))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(21);
    setStatusBar(StatusBar);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(MainMenu);
    InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
    InfoMemo->setReadOnly(true);
    setCentralWidget(InfoMemo);
    CreateWarningsButton();
    ActionList->setObjectName(QStringLiteral("ActionList"));
    CreateActions();
    CreateMenus();
    CreateToolBar();
    // Needs the menus and the tool bar in place, since their heights go into the window's size.
    PlaceOnScreen();
    // A register row that cannot be written joins the warnings while the program runs.
    auto* registerWatch = new QTimer(this);
    registerWatch->setObjectName(QStringLiteral("RegisterWatch"));
    connect(registerWatch, &QTimer::timeout, this, &TMainForm::CheckRegisterWrites);
    // Polled once a second on the form's own thread, the one on which widgets may be changed.
    registerWatch->start(1000);
    // Last, because starting the server writes its start line to InfoMemo and may open an error
    // box over this form.
    FormCreate();
}

void TMainForm::PlaceOnScreen()
{
    // The log pane gets its design size; menu, tool bar and status bar come on top of it.
    const QSize size(LogPaneSize.width(),
                     MainMenu->sizeHint().height() + ToolBar->height() + LogPaneSize.height() + StatusBar->height());
    // The tool bar is fixed at 25 and the status bar at 21, so the window is 46 pixels plus the
    // menu's height taller than the log pane. The menu bar has not been laid out yet, hence its
    // size hint.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen()->availableGeometry()));
}

TMainForm::~TMainForm()
{
    // Must happen in the destructor's body: the stop line still goes to InfoMemo, which Qt deletes
    // with the other child widgets afterwards.
    FormDestroy();
}

// Rebuilds the whole list on each call, so a changed register warning replaces the earlier one
// instead of piling up. The button is hidden again when the list is empty.
void TMainForm::ShowWarnings(const std::vector<TStartupWarning>& startupWarnings)
{
    // Kept without the register's warning, so that CheckRegisterWrites can pass the same list in
    // again.
    FStartupWarnings = startupWarnings;
    std::vector<TStartupWarning> warnings = startupWarnings;
    if (FRegisterFailures > 0 && HandRegister)
        warnings.push_back(RegisterWriteWarning(*HandRegister));
    FWarnings.clear();
    for (const TStartupWarning& warning : warnings)
        FWarnings << QString::fromStdString(warning.Text);
    WarningsAction->setText(QString::fromStdString(StartupWarningSummary(warnings)));
    WarningsButton->setVisible(!warnings.empty());
}

void TMainForm::CreateWarningsButton()
{
    // Not one of ActionList's commands: it exists for the installer, only while something is wrong.
    WarningsAction = new QAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QString(), this);
    WarningsAction->setObjectName(QStringLiteral("WarningsAction"));
    WarningsAction->setToolTip(QString::fromStdString(Tr("Show every start-up warning, to read or copy")));
    connect(WarningsAction, &QAction::triggered, this, TMessageBox::Guarded(this, &TMainForm::WarningsActionExecute));
    WarningsButton = new QToolButton(StatusBar);
    WarningsButton->setObjectName(QStringLiteral("WarningsButton"));
    // The button takes its text, icon and tool tip from the action, so ShowWarnings need only set
    // the action's text.
    WarningsButton->setDefaultAction(WarningsAction);
    WarningsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    WarningsButton->setAutoRaise(true);
    WarningsButton->setIconSize(QSize(12, 12));
    WarningsButton->setVisible(false);
    StatusBar->addWidget(WarningsButton);
}

// Shows the texts that ShowWarnings stored last; a warning that arrives while the list is open
// appears at the next opening.
void TMainForm::WarningsActionExecute()
{
    TWarningListForm form(FWarnings, this);
    TMessageBox::ExecModal(form);
}

// 0 as well when a server object exists but could not start listening.
uint16_t TMainForm::ListeningPort() const
{
    return TCPServer ? TCPServer->LocalPort() : 0;
}

void TMainForm::CreateActions()
{
    // Pictures in ImageList order: options, password, About, exit.
    const std::array<QIcon, 4> ImageList = {
        style()->standardIcon(QStyle::SP_FileDialogDetailedView),
        style()->standardIcon(QStyle::SP_DialogResetButton),
        style()->standardIcon(QStyle::SP_MessageBoxInformation),
        style()->standardIcon(QStyle::SP_DialogCloseButton),
    };
    // Each command gets its object name, a tool tip without the mnemonic and a handler wrapped by
    // TMessageBox::Guarded. ActionList is the parent, so it owns the actions.
    const auto makeAction = [this](const char* name, const QString& caption, const QIcon& icon,
                                   void (TMainForm::*execute)()) {
        auto* action = new QAction(icon, caption, ActionList);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(CaptionWithoutMnemonic(caption));
        connect(action, &QAction::triggered, this, TMessageBox::Guarded(this, execute));
        return action;
    };
    OptionAction =
        makeAction("OptionAction", QStringLiteral("选项(&O)..."), ImageList[0], &TMainForm::OptionActionExecute);
    ChangePasswordAction = makeAction("ChangePasswordAction", QStringLiteral("更改管理员密码(&C)"), ImageList[1],
                                      &TMainForm::ChangePasswordActionExecute);
    AboutAction =
        makeAction("AboutAction", QStringLiteral("关于(&A)..."), ImageList[2], &TMainForm::AboutActionExecute);
    ExitAction = makeAction("ExitAction", QStringLiteral("退出(&X)"), ImageList[3], &TMainForm::ExitActionExecute);
    TestAction = makeAction("TestAction", QStringLiteral("测试(&T)"), QIcon(), &TMainForm::TestActionExecute);
    RegisterAction =
        makeAction("RegisterAction", QStringLiteral("手牌记录(&R)..."), QIcon(), &TMainForm::RegisterActionExecute);
    // Decided once, here: the hand register has to be set up before the form is built, or the
    // command stays grey.
    RegisterAction->setEnabled(HandRegister != nullptr);
}

void TMainForm::CreateMenus()
{
    FileMenu = MainMenu->addMenu(QStringLiteral("文件(&F)"));
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    ExitMenuItem = AddMenuItem(FileMenu, "ExitMenuItem", ExitAction);
    ToolMenu = MainMenu->addMenu(QStringLiteral("工具(&T)"));
    ToolMenu->setObjectName(QStringLiteral("ToolMenu"));
    OptionMenuItem = AddMenuItem(ToolMenu, "OptionMenuItem", OptionAction);
    T1 = AddMenuItem(ToolMenu, "T1", TestAction);
    RegisterMenuItem = AddMenuItem(ToolMenu, "RegisterMenuItem", RegisterAction);
    // The menu item is an action of its own and does not follow RegisterAction's enabled state, so
    // the state is copied. This relies on CreateActions having run before.
    RegisterMenuItem->setEnabled(RegisterAction->isEnabled());
    N1 = ToolMenu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    ChangePasswordMenuItem = AddMenuItem(ToolMenu, "ChangePasswordMenuItem", ChangePasswordAction);
    HelpMenu = MainMenu->addMenu(QStringLiteral("帮助(&H)"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    AboutMenuItem = AddMenuItem(HelpMenu, "AboutMenuItem", AboutAction);
}

void TMainForm::CreateToolBar()
{
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setFixedHeight(25);
    // Takes the tool bar's entry out of the main window's context menu, where a user could
    // otherwise hide the bar.
    ToolBar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, ToolBar);
    OptionButton = AddToolButton("OptionButton", OptionAction);
    ChangePasswordButton = AddToolButton("ChangePasswordButton", ChangePasswordAction);
    ToolButton1 = AddToolSeparator("ToolButton1");
    HelpButton = AddToolButton("HelpButton", AboutAction);
    ToolButton2 = AddToolSeparator("ToolButton2");
    ExitButton = AddToolButton("ExitButton", ExitAction);
}

// Makes a second action with the icon and text copied from the first and passes its trigger on, so
// the handler is connected in one place. Later changes to action's text or enabled state do not
// reach the item.
QAction* TMainForm::AddMenuItem(QMenu* menu, const char* name, QAction* action)
{
    QAction* item = menu->addAction(action->icon(), action->text());
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, action, &QAction::trigger);
    return item;
}

// Unlike a menu item, the button shows action itself and follows its state. The tool bar creates
// the button, so it has to be fetched back to be named.
QToolButton* TMainForm::AddToolButton(const char* name, QAction* action)
{
    ToolBar->addAction(action);
    auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(action));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QAction* TMainForm::AddToolSeparator(const char* name)
{
    QAction* separator = ToolBar->addSeparator();
    separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

void TMainForm::FormCreate()
{
    const TKindDescriptor* kind = FindProgramKind(InterfaceKind);
    // Set before the server starts, so that a box reporting a failed start already has its title.
    // An unknown kind gives an empty title, and no server starts listening.
    SetApplicationTitle(kind ? QString::fromUtf8(kind->Title) : QString());
    setWindowTitle(ApplicationTitle());
    TMessageBox::ReportErrors(this, [this] { StartServer(); });
}

void TMainForm::FormDestroy()
{
    StopServer();
}

bool TMainForm::FormCloseQuery()
{
    return CheckAdminPassword(this);
}

// Every way of closing the window comes through here, ExitActionExecute included. A refused
// password leaves the window open and the server running; otherwise Closed ends the loop in
// ShowMainForm.
void TMainForm::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

void TMainForm::StartServer()
{
    // Stored before it is started: if the start throws, the object remains, and FormDestroy still
    // stops it and writes the stop line.
    TCPServer = std::make_unique<TInterfaceServer>([this](const std::string& line) { AddInfoLine(line); });
    TCPServer->StartServer();
}

void TMainForm::StopServer()
{
    if (TCPServer)
        TCPServer->StopServer();
}

void TMainForm::AddInfoLine(const std::string& line)
{
    InfoMemo->appendPlainText(QString::fromStdString(line));
}

void TMainForm::OptionActionExecute()
{
    if (!CheckAdminPassword(this))
        return;
    // Without a device the command ends silently, after the password was asked.
    if (TKindDevice* device = CurrentKindDevice())
        device->ShowOptionDialog();
}

void TMainForm::ChangePasswordActionExecute()
{
    if (CheckAdminPassword(this))
        ChangeAdminPassword(this);
}

void TMainForm::AboutActionExecute()
{
    TAboutForm form(ApplicationTitle());
    TMessageBox::ExecModal(form);
}

void TMainForm::ExitActionExecute()
{
    close();
}

void TMainForm::TestActionExecute()
{
    // Each kind's window unit registers its test command; it runs only while the kind has a device.
    const TKindTestCommand command = FindKindTestCommand(InterfaceKind);
    if (command && CurrentKindDevice())
        command(this);
}

void TMainForm::RegisterActionExecute()
{
    ShowHandRegister(RegisterRowWords(MessagesLanguage()), this);
}

void TMainForm::CheckRegisterWrites()
{
    // Compares for any change of the count: when it goes from 0 to 3 the warnings are rebuilt
    // once, and the next tick, still at 3, returns here.
    if (!HandRegister || HandRegister->WriteFailures() == FRegisterFailures)
        return;
    // Stored before ShowWarnings, which adds the register's warning only when this count is above
    // 0.
    FRegisterFailures = HandRegister->WriteFailures();
    ShowWarnings(FStartupWarnings);
}

void ShowMainForm(const std::vector<TStartupWarning>& warnings)
{
    // The server is started inside this constructor, so a failed start is reported before the
    // window shows. The form lives on the stack, and leaving this function stops the server.
    TMainForm form;
    form.ShowWarnings(warnings);
    QEventLoop loop;
    // Connected before the window is shown, so that no close can be missed and leave the loop
    // running.
    QObject::connect(&form, &TMainForm::Closed, &loop, &QEventLoop::quit);
    form.show();
    loop.exec();
}
