#pragma once

#include <QString>
#include <QStringList>

// A plain ini file: "[section]" lines and "key=value" lines, UTF-8.
// Sections and keys match without regard to case; a missing file, section or key reads
// as the default (empty). Every write rewrites the file at once (atomically), keeping the
// other lines as they were.
class IniFile {
public:
    enum class Privacy { Normal, OwnerOnly };  // OwnerOnly: the file is kept at mode 0600

    explicit IniFile(QString path, Privacy privacy = Privacy::Normal);

    const QString& path() const { return path_; }
    bool exists() const;

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    void writeString(const QString& section, const QString& key, const QString& value);
    QStringList sections() const;

private:
    QStringList readLines() const;
    QString path_;
    Privacy privacy_;
};
