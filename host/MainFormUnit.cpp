#include "host/MainFormUnit.h"

#include "admin/AboutFormUnit.h"
#include "admin/ChangePasswordFormUnit.h"
#include "admin/CheckPasswordFormUnit.h"
#include "admin/MessageBoxUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "hand/BaseHandUnit.h"
#include "hand/HandTestFormUnit.h"
#include "hand/OptionFormUnit.h"
#include "host/ApplicationUnit.h"
#include "interface/GlobalsUnit.h"
#include "host/InterfaceServerUnit.h"
#include "member/BaseMemberUnit.h"
#include "member/MemberTestFormUnit.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>

namespace {

// The police device's current guest text in a plain box; Police must be set. Throws EConvertError
// when the guest's GenderID is no integer.
void ShowCurrentGuest(QWidget* parent)
{
    const std::shared_ptr<const TGuestInfo> guest = Police->GetGuest();
    const QString text = guest ? QString::fromStdString(GetGuestXml(*guest)) : QStringLiteral("当前没有住客信息");
    TMessageBox::Show(parent, text, ApplicationTitle(), TMessageBox::TIcon::Information);
}

// "选项(&O)..." as a tool tip shows it: "选项".
QString CaptionWithoutMnemonic(QString caption)
{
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
    setWindowTitle(QStringLiteral("星桥云公安接口"));
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(21);
    setStatusBar(StatusBar);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    setMenuBar(MainMenu);
    InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
    InfoMemo->setReadOnly(true);
    setCentralWidget(InfoMemo);
    ActionList->setObjectName(QStringLiteral("ActionList"));
    CreateActions();
    CreateMenus();
    CreateToolBar();
    PlaceOnScreen();
    FormCreate();
}

void TMainForm::PlaceOnScreen()
{
    // The log pane gets its design size; menu, tool bar and status bar come on top of it.
    const QSize size(LogPaneSize.width(),
                     MainMenu->sizeHint().height() + ToolBar->height() + LogPaneSize.height() + StatusBar->height());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen()->availableGeometry()));
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::ShowWarnings(const std::vector<std::string>& warnings)
{
    QStringList lines;
    for (const std::string& warning : warnings)
        lines << QString::fromStdString(warning);
    StatusBar->showMessage(lines.join(QStringLiteral(" | ")));
    StatusBar->setToolTip(lines.join(QLatin1Char('\n')));
}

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
    const auto makeAction = [this](const char* name, const QString& caption, const QIcon& icon,
                                   void (TMainForm::*execute)()) {
        auto* action = new QAction(icon, caption, ActionList);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(CaptionWithoutMnemonic(caption));
        connect(action, &QAction::triggered, this, TMessageBox::Guarded(this, execute));
        return action;
    };
    OptionAction = makeAction("OptionAction", QStringLiteral("选项(&O)..."), ImageList[0],
                              &TMainForm::OptionActionExecute);
    ChangePasswordAction = makeAction("ChangePasswordAction", QStringLiteral("更改管理员密码(&C)"), ImageList[1],
                                      &TMainForm::ChangePasswordActionExecute);
    AboutAction = makeAction("AboutAction", QStringLiteral("关于(&A)..."), ImageList[2],
                             &TMainForm::AboutActionExecute);
    ExitAction = makeAction("ExitAction", QStringLiteral("退出(&X)"), ImageList[3], &TMainForm::ExitActionExecute);
    TestAction = makeAction("TestAction", QStringLiteral("测试(&T)"), QIcon(), &TMainForm::TestActionExecute);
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
    ToolBar->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, ToolBar);
    OptionButton = AddToolButton("OptionButton", OptionAction);
    ChangePasswordButton = AddToolButton("ChangePasswordButton", ChangePasswordAction);
    ToolButton1 = AddToolSeparator("ToolButton1");
    HelpButton = AddToolButton("HelpButton", AboutAction);
    ToolButton2 = AddToolSeparator("ToolButton2");
    ExitButton = AddToolButton("ExitButton", ExitAction);
}

QAction* TMainForm::AddMenuItem(QMenu* menu, const char* name, QAction* action)
{
    QAction* item = menu->addAction(action->icon(), action->text());
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, action, &QAction::trigger);
    return item;
}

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
    const QString title = InterfaceTitle(InterfaceKind);
    if (!title.isEmpty())
        setWindowTitle(title);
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
    switch (InterfaceKind) {
    case ikHand:
        if (Hand)
            Hand->ShowOptionDialog();
        break;
    case ikDoorlock:
        if (Doorlock)
            Doorlock->ShowOptionDialog();
        break;
    case ikPolice:
        if (Police)
            Police->ShowOptionDialog();
        break;
    case ikMember:
        if (Member)
            Member->ShowOptionDialog();
        break;
    }
}

void TMainForm::ChangePasswordActionExecute()
{
    if (CheckAdminPassword(this))
        ChangeAdminPassword(this);
}

void TMainForm::AboutActionExecute()
{
    TAboutForm form;
    TMessageBox::ExecModal(form);
}

void TMainForm::ExitActionExecute()
{
    close();
}

void TMainForm::TestActionExecute()
{
    switch (InterfaceKind) {
    case ikHand:
        if (Hand) {
            THandTestForm form;
            TMessageBox::ExecModal(form);
        }
        break;
    case ikDoorlock:
        if (Doorlock)
            ShowDoorlockTestDialog();
        break;
    case ikPolice:
        if (Police)
            ShowCurrentGuest(this);
        break;
    case ikMember:
        if (Member)
            ShowMemberTestDialog();
        break;
    }
}

void ShowMainForm(TBaseHand* hand, const std::vector<std::string>& warnings)
{
    InterfaceKind = ikHand;
    if (hand)
        Hand = hand;
    TMainForm form;
    form.ShowWarnings(warnings);
    QEventLoop loop;
    QObject::connect(&form, &TMainForm::Closed, &loop, &QEventLoop::quit);
    form.show();
    loop.exec();
}

int RunWindowed(const std::string& dataDir, int argc, char** argv)
{
    if (!DataDirectoryExists(dataDir, std::cerr))
        return 1;
    // Blocked before any thread exists, so only the signal descriptor below sees them.
    const sigset_t stopSignals = BlockStopSignals();
    const int stopSignalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    TApplication application(dataDir);
    QApplication qtApplication(argc, argv);
    if (!LoadQtChineseTexts(qtApplication))
        std::cerr << "kx720hand: Qt's Chinese texts are missing (Debian package qt6-translations-l10n):"
                     " standard buttons show English\n";
    QApplication::setQuitOnLastWindowClosed(false);
    // A system shutdown is no operator: it ends the window without the password, and the server still
    // stops in order (requests on the reader finish) before the device is closed. exit(), unlike quit(),
    // ends every event loop, open dialogs included, without asking the windows to close.
    QSocketNotifier stopNotifier(stopSignalFd, QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    application.AttachHand(CreateHandDevice(ShowHandOptionDialog));
    ReportWarnings(application.Warnings(), std::cerr);
    ShowMainForm(Hand, application.Warnings());
    application.DetachHand();
    ::close(stopSignalFd);
    return 0;
}

bool LoadQtChineseTexts(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);   // lives as long as the application
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

bool DisplayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}
