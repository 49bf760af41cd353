#pragma once

#include "base/Exception.h"

#include <QString>
#include <memory>

// Stand-in for the Windows registry. Two stores:
//   current user  -> <root>/user.reg    (HKEY_CURRENT_USER)
//   local machine -> <root>/system.reg  (HKEY_LOCAL_MACHINE), or
//                    /etc/verbanecsv2/system.reg in a machine-wide installation
//                    (MachineLayout), made by the package for its group (0640)
// REGEDIT4 text files in Windows-1252; key paths match without regard to case.
// Value kinds: string and 32-bit integer (dword: or hex(4): in the file).
// A change rewrites only the lines of the value or key it changes: comments,
// blank lines and the order of keys and values stay. A new store is private to
// the user (0600, in a <root> made 0700), a rewrite keeps the store's mode.

class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

enum class TRootKey { CurrentUser, LocalMachine };

class TRegistry
{
public:
    enum class Access { Read, Full };

    // Full access, like the framework's default accessor.
    explicit TRegistry(Access access = Access::Full);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // The host path of a root's store.
    static QString StoreFile(TRootKey root);

    void SetRootKey(TRootKey root);
    TRootKey RootKey() const;

    // Opens a key ("\software\X" from the root; "X" below the key already
    // open, or from the root when none is). Returns false when the key is
    // missing and canCreate is false, or when full access is asked for and the
    // store cannot be written by this user (a store file without any write
    // permission bit counts as read-only, for root too). A damaged store
    // raises ERegistryException and is left as it is; so does a key that
    // cannot be created because the disk is full or another program holds the
    // store's lock beyond some seconds.
    bool OpenKey(const QString& path, bool canCreate);
    void CloseKey();
    bool KeyExists(const QString& path);

    bool ValueExists(const QString& name);
    // Missing or empty value -> empty text; a value of another kind raises
    // "Type de données incorrect pour '<name>'".
    QString ReadString(const QString& name);
    // Raises "Echec à l'obtention des données pour '<name>'" unless the value
    // exists as a 32-bit integer.
    int ReadInteger(const QString& name);
    bool ReadBool(const QString& name);
    // A refused write raises "Echec à la définition des données pour '<name>'",
    // followed by the store and the reason in brackets when the disk is full or
    // another program holds the store's lock.
    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value); // 1 or 0
    bool DeleteValue(const QString& name);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
