#pragma once
// The settings dialog: the stores and which one this installation stands in, the departments, the mail
// settings, the users and the login requirement, the database folder and the start with the desktop.
// Text fields stay in the dialog until "Close" copies them into AppConfig and saves the settings;
// deleting items, users, the folder move and the start-at-logon entry act at once.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TDBGrid;
class TDataSource;
class TQuery;

class TfrmConfigure : public QDialog {
    Q_OBJECT
  public:
    // Builds the dialog over `owner` (the main window) and loads it from AppConfig.
    explicit TfrmConfigure(QWidget *owner);

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr,
            *TabSheet5 = nullptr, *TabSheet6 = nullptr;
    QPushButton *BitBtn1 = nullptr; // Close
    // Stores
    QComboBox *Stores = nullptr;
    QPushButton *StoreAdd = nullptr, *StoreRename = nullptr, *StoreDelete = nullptr;
    // Departments
    QListWidget *Departments = nullptr;
    QPushButton *BitBtn2 = nullptr, *BitBtn3 = nullptr;
    // Email
    QLineEdit *email_shoplist = nullptr, *smtp_host = nullptr, *SMTP_PORT = nullptr, *smtp_emailaddress = nullptr,
              *smtp_yourname = nullptr, *SMTP_UserID = nullptr, *SMTP_Password = nullptr;
    // Users
    TDBGrid *DBGrid1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;
    QCheckBox *ForceLogin = nullptr;
    QLineEdit *ResetPhrase = nullptr;
    // Database
    QLineEdit *edDir = nullptr;
    QPushButton *BitBtn4 = nullptr;
    // A database server instead of a folder: its address, and the button that tries it and takes it.
    QLineEdit *edServer = nullptr;
    QPushButton *BitBtn5 = nullptr;
    // Startup
    QPushButton *BitBtn6 = nullptr, *BitBtn7 = nullptr;

    // The user list, and the query that runs this dialog's delete statements.
    TQuery *users = nullptr;
    TDataSource *users_Data = nullptr;
    TQuery *Table = nullptr;

  public slots:
    void FormCreate();
    void BitBtn1Click();
    void StoreAddClick();
    void StoreRenameClick();
    void StoreDeleteClick();
    void BitBtn2Click();
    void BitBtn3Click();
    void Button1Click();
    void Button2Click();
    void ForceLoginClick();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void BitBtn7Click();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    QWidget *buildStoresPage();
    QWidget *buildDepartmentsPage();
    QWidget *buildEmailPage();
    QWidget *buildUsersPage();
    QWidget *buildDatabasePage();
    QWidget *buildStartupPage();
    // Runs one statement of this dialog on the item table of the database folder.
    void runItemStatement(const QString &sql);
    // Deletes a store's items and gives the items of every later store, and this installation's store,
    // the number their store has once the entry is gone.
    void deleteStoreItems(int position, int storeCount);
    // Takes the store and department lists of the database folder just chosen, into AppConfig and
    // the dialog, with this installation's store found there by its name.
    void takeFolderLists();
    void showLists();
    // AppConfig's stored store list and store without the deleted entry, written to disk at once.
    void forgetStore(int position);
};
