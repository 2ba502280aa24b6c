#pragma once
#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/StartupWarningUnit.h"

class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QStatusBar;
class QToolBar;
class QToolButton;
class TInterfaceServer;

// The control window: log pane with the server's start and stop lines, menus and tool bar. The request
// server runs for the window's lifetime; closing it by any route asks for the administrator password.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Starts the server; a port that cannot be bound is reported in the error box and the window
    // opens all the same, without a server.
    explicit TMainForm(QWidget* parent = nullptr);
    // Stops the server.
    ~TMainForm() override;

    // The port the server listens on; 0 when it is not listening.
    uint16_t ListeningPort() const;
    // Shows a summary of the start-up warnings, and of register rows that could not be written since, in the
    // status bar, on a button that opens the full list; none hides it.
    void ShowWarnings(const std::vector<TStartupWarning>& startupWarnings);
    // Shows the warnings again when register rows could not be written since the last look (every second).
    void CheckRegisterWrites();
    // The log pane's size when the window opens.
    static constexpr QSize LogPaneSize{857, 401};

    QStatusBar* StatusBar;
    QMenuBar* MainMenu;
    QMenu* FileMenu;
    QMenu* ToolMenu;
    QMenu* HelpMenu;
    QPlainTextEdit* InfoMemo;
    QToolBar* ToolBar;
    QObject* ActionList;
    QAction* ExitAction;
    QAction* OptionAction;
    QAction* ChangePasswordAction;
    QAction* AboutAction;
    QAction* TestAction;
    // Opens the register of hand tags (手牌记录); disabled when the program keeps none.
    QAction* RegisterAction;
    QAction* RegisterMenuItem;
    QAction* AboutMenuItem;
    QAction* OptionMenuItem;
    QAction* N1;
    QAction* ExitMenuItem;
    QAction* ChangePasswordMenuItem;
    QAction* T1;
    QToolButton* OptionButton;
    QToolButton* ChangePasswordButton;
    QAction* ToolButton1;
    QToolButton* HelpButton;
    QAction* ToolButton2;
    QToolButton* ExitButton;
    // In StatusBar while there are start-up warnings: shows their summary and triggers WarningsAction.
    QToolButton* WarningsButton;
    // Opens the list of every start-up warning.
    QAction* WarningsAction;

signals:
    // The operator closed the window (the password allowed it).
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateWarningsButton();
    // A menu item that shows and triggers the given action.
    QAction* AddMenuItem(QMenu* menu, const char* name, QAction* action);
    QToolButton* AddToolButton(const char* name, QAction* action);
    QAction* AddToolSeparator(const char* name);
    // Sizes the window around the log pane's design size and centres it on the screen.
    void PlaceOnScreen();

    void FormCreate();
    void FormDestroy();
    bool FormCloseQuery();
    void StartServer();
    void StopServer();
    void AddInfoLine(const std::string& line);

    void OptionActionExecute();
    void ChangePasswordActionExecute();
    void AboutActionExecute();
    void ExitActionExecute();
    void TestActionExecute();
    void WarningsActionExecute();
    void RegisterActionExecute();

    std::unique_ptr<TInterfaceServer> TCPServer;
    QStringList FWarnings;
    std::vector<TStartupWarning> FStartupWarnings;
    uint64_t FRegisterFailures = 0;
};

// Shows the main window of the current kind until the operator closes it, and frees it (the server
// stops) before returning. warnings (start-up problems for the installer) are summed up in the status bar.
void ShowMainForm(const std::vector<TStartupWarning>& warnings = {});
