/*
 * Reads and rewrites a small ini file without keeping its contents in memory. Each read opens the
 * file again and scans its lines, so a change made by another process shows on the next call. A
 * write loads the same lines, changes or adds one, and replaces the whole file through a temporary
 * one. Both directions recognise sections and keys through the same two helpers.
 */
#include "common/IniFile.h"

#include "common/Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

namespace {

// Spaces inside the brackets are dropped too, so "[ Login ]" is the section "Login". The name may
// be null when only the test matters.
bool isSectionLine(const QString& trimmed, QString* name)
{
    if (trimmed.size() >= 2 && trimmed.startsWith('[') && trimmed.endsWith(']')) {
        if (name)
            *name = trimmed.mid(1, trimmed.size() - 2).trimmed();
        return true;
    }
    return false;
}

bool splitKey(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return false;
    // Only the first "=" splits, so "a=b=c" is key "a" with value "b=c". A line that starts with
    // "=" has no key and is skipped.
    const int eq = t.indexOf('=');
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    *value = t.mid(eq + 1).trimmed();
    return true;
}

}  // namespace

IniFile::IniFile(QString path, Privacy privacy) : path_(std::move(path)), privacy_(privacy) {}

bool IniFile::exists() const
{
    return QFileInfo::exists(path_);
}

// A file that cannot be opened gives no lines, the same as an empty one.
QStringList IniFile::readLines() const
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QString text = QString::fromUtf8(data);
    text.replace("\r\n", "\n");
    QStringList lines = text.split('\n');
    // The line end that closes the file leaves an empty last piece. Without dropping it, each
    // write would add one more blank line, since writeString puts its own line end after the last
    // line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    bool inSection = false;
    for (const QString& line : readLines()) {
        QString name;
        if (isSectionLine(line.trimmed(), &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        QString k, v;
        // The first match wins, and a key present with nothing after "=" returns empty text, not
        // the default.
        if (inSection && splitKey(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    const int v = readString(section, key).toInt(&ok);
    // Empty text, letters or a number too big for an int all fall back to the default.
    return ok ? v : def;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const QString& line : readLines()) {
        QString name;
        if (isSectionLine(line.trimmed(), &name))
            out << name;
    }
    return out;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QStringList lines = readLines();
    int sectionAt = -1;
    int insertAt = -1;  // after the last key line of the section
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (isSectionLine(lines[i].trimmed(), &name)) {
            if (sectionAt >= 0)
                break;  // past the section
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionAt = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionAt < 0)
            continue;
        QString k, v;
        if (splitKey(lines[i], &k, &v)) {
            if (k.compare(key, Qt::CaseInsensitive) == 0) {
                // The key keeps the file's spelling but loses spaces around "=": "Porta = 1"
                // becomes "Porta=2".
                lines[i] = k + "=" + value;
                done = true;
            }
            insertAt = i + 1;
        }
    }
    if (!done) {
        if (sectionAt < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << "[" + section + "]" << key + "=" + value;
        } else {
            lines.insert(insertAt, key + "=" + value);
        }
    }

    // QSaveFile does not create missing folders.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly))
        throw FileError(QString("Não foi possível gravar o arquivo %1: %2").arg(path_, f.errorString()));
    // Set while the temporary file is still empty, so the mode is already narrowed when the
    // contents go in.
    if (privacy_ == Privacy::OwnerOnly)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(lines.join('\n').toUtf8());
    f.write("\n");
    // The old file stays in place until this call; a failed write before it also makes it return
    // false.
    if (!f.commit())
        throw FileError(QString("Não foi possível gravar o arquivo %1: %2").arg(path_, f.errorString()));
}
