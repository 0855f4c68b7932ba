/*
 * Turns a TIdMessage into the text handed to a mail server. The encoder emits the headers in a
 * fixed order, then either a single base64 body part or, when files are attached, a
 * multipart/mixed message whose first part is the body and whose later parts are the attachments.
 * TIdEmailAddressList::SetEMailAddresses parses a typed address list, and HeaderText writes each
 * item back out. Non-ASCII names, subjects and file names go through EncodeHeaderText. Nothing is
 * shared between calls: each Encode makes a fresh Message-ID and, for multipart, a fresh boundary.
 */
#include "mail/TIdMessage.h"

#include "core/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QUuid>

namespace {

const QByteArray kCrLf("\r\n");

// Only 0x20 to 0x7e count as plain, so a tab or line break in a header text forces the
// encoded-word form and cannot start a new header line.
bool isPlainAscii(const QString &text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray &data) {
    // The reserve covers 2 bytes per full line plus the last line. For example, 100 bytes become
    // 136 characters, written as a line of 76 and one of 60, which is 140 bytes with both CR LFs,
    // exactly what is reserved.
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + kCrLf;
    return out;
}

// A display name as a quoted string.
QByteArray quotedName(const QString &name) {
    QByteArray q = name.toLatin1();
    // Callers pass only plain-ASCII names, so toLatin1 loses nothing here.
    q.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + q + '"';
}

// A display name as written, without its quotes; line breaks and other control characters, which
// have no place in a name, become blanks.
QString unquote(QString name) {
    // Control characters are blanked before simplified() so that it collapses them with the spaces
    // around them and trims the ends.
    for (QChar &c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    name = name.simplified();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
        name = name.mid(1, name.size() - 2);
        name.replace(QStringLiteral("\\\""), QStringLiteral("\""))
            .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return name;
}

// The domain a Message-ID is made in: the sender's, or a name that can belong to nobody.
QByteArray messageIdDomain(const QString &from) {
    const qsizetype at = from.lastIndexOf(QLatin1Char('@'));
    const QString domain = at >= 0 ? from.mid(at + 1) : QString();
    bool ok = !domain.isEmpty();
    for (QChar c : domain)
        ok = ok && (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) &&
             c.unicode() < 0x80;
    return ok ? domain.toLatin1() : QByteArray("larderly.localhost");
}

const char *priorityValue(TIdMessagePriority p) {
    switch (p) {
    case TIdMessagePriority::mpHighest:
        return "1 (Highest)";
    case TIdMessagePriority::mpHigh:
        return "2 (High)";
    case TIdMessagePriority::mpNormal:
        // Normal priority writes no X-Priority header at all. The return after the switch covers
        // values outside the enum.
        return nullptr;
    case TIdMessagePriority::mpLow:
        return "4 (Low)";
    case TIdMessagePriority::mpLowest:
        return "5 (Lowest)";
    }
    return nullptr;
}

} // namespace

QByteArray EncodeHeaderText(const QString &text) {
    if (isPlainAscii(text))
        return text.toLatin1();
    // Encoded words of at most 75 characters: 45 bytes of UTF-8 each, never splitting a character.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    qsizetype start = 0;
    while (start < utf8.size()) {
        // Each chunk is 45 bytes, which base64 makes 60 characters; with "=?UTF-8?B?" and "?=" a
        // word is 72 characters. When the cut lands on a continuation byte (10xxxxxx), end steps
        // back to the start of that character, so the character moves whole into the next word.
        qsizetype end = std::min<qsizetype>(start + 45, utf8.size());
        while (end < utf8.size() && end > start && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        // Later words go on folded continuation lines (CR LF and a space), which keeps each header
        // line short.
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
        start = end;
    }
    return out;
}

QByteArray MailDate(const QDateTime &date) {
    // The offset is in minutes. +90 gives "+0130" and -300 gives "-0500". The C locale keeps day
    // and month names in English whatever the system locale is.
    const int offset = date.offsetFromUtc() / 60;
    const int a = std::abs(offset);
    return QLocale::c().toString(date, QStringLiteral("ddd, d MMM yyyy hh:mm:ss")).toLatin1() +
           QString::asprintf(" %c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60).toLatin1();
}

QByteArray TIdEmailAddressItem::HeaderText() const {
    const QByteArray address = '<' + Address.toUtf8() + '>';
    if (Name.isEmpty())
        return address;
    // A plain name is quoted so that commas or other specials in it do not split the address.
    // Other names become encoded words, which are not quoted.
    return (isPlainAscii(Name) ? quotedName(Name) : EncodeHeaderText(Name)) + ' ' + address;
}

void TIdEmailAddressList::SetEMailAddresses(const QString &text) {
    items_.clear();
    QStringList parts;
    QString part;
    bool inQuote = false, inAngle = false;
    // The quote and bracket characters are kept in the part. Only a separator is dropped, and only
    // when it is outside both quotes and brackets. Inside quotes, a backslash and the character
    // after it are copied together, so an escaped quote does not end the quoted name.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuote && c == QLatin1Char('\\') && i + 1 < text.size()) {
            part += c;
            part += text.at(++i);
            continue;
        }
        if (c == QLatin1Char('"') && !inAngle)
            inQuote = !inQuote;
        else if (c == QLatin1Char('<') && !inQuote)
            inAngle = true;
        else if (c == QLatin1Char('>') && !inQuote)
            inAngle = false;
        else if ((c == QLatin1Char(';') || c == QLatin1Char(',')) && !inQuote && !inAngle) {
            parts << part;
            part.clear();
            continue;
        }
        part += c;
    }
    parts << part;
    for (const QString &p : parts) {
        TIdEmailAddressItem item;
        const qsizetype open = p.indexOf(QLatin1Char('<'));
        // When there is no '<', open is -1 and the search starts at 0. The open >= 0 test then
        // sends the part to the address-only branch.
        const qsizetype close = p.indexOf(QLatin1Char('>'), open + 1);
        if (open >= 0 && close > open) {
            item.Address = p.mid(open + 1, close - open - 1).trimmed();
            item.Name = unquote(p.left(open));
        } else {
            item.Address = p.trimmed();
        }
        if (!item.Address.isEmpty())
            items_.push_back(item);
    }
}

void TIdMessage::AddAttachment(const QString &fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the file \"%1\": %2").arg(fileName, f.errorString()));
    // The whole file is read into memory now. Only its base name is kept, for the part's name.
    attachments_.push_back({QFileInfo(fileName).fileName(), f.readAll()});
}

QByteArray TIdMessage::Encode(const QDateTime &date) const {
    QByteArray m;
    m += "Date: " + MailDate(date) + kCrLf;
    m += "From: " + From.HeaderText() + kCrLf;
    QByteArray to;
    for (const TIdEmailAddressItem &r : Recipients.Items())
        to += (to.isEmpty() ? QByteArray() : QByteArray(",\r\n ")) + r.HeaderText();
    if (!to.isEmpty())
        m += "To: " + to + kCrLf;
    m += "Subject: " + EncodeHeaderText(Subject) + kCrLf;
    // The random UUID together with the send time in milliseconds makes each Message-ID distinct,
    // even for the same message sent twice.
    m += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '.' +
         QByteArray::number(date.toMSecsSinceEpoch()) + '@' + messageIdDomain(From.Address) + '>' + kCrLf;
    if (const char *p = priorityValue(Priority))
        m += QByteArray("X-Priority: ") + p + kCrLf;
    if (!ReceiptRecipient.trimmed().isEmpty())
        m += "Disposition-Notification-To: <" + ReceiptRecipient.trimmed().toUtf8() + '>' + kCrLf;
    m += "MIME-Version: 1.0" + kCrLf;

    const QByteArray bodyType = ContentType.toLatin1() + "; charset=" + CharSet.toLatin1();
    const QByteArray body = base64Lines(Body.join(QStringLiteral("\r\n")).toUtf8());
    // Without attachments the body is the whole message and needs no boundary.
    if (attachments_.empty()) {
        m += "Content-Type: " + bodyType + kCrLf;
        m += "Content-Transfer-Encoding: base64" + kCrLf + kCrLf;
        m += body;
        return m;
    }
    const QByteArray boundary =
        "=_larderly_" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + '"' + kCrLf + kCrLf;
    m += "--" + boundary + kCrLf;
    m += "Content-Type: " + bodyType + kCrLf;
    m += "Content-Transfer-Encoding: base64" + kCrLf + kCrLf;
    m += body;
    for (const Attachment &a : attachments_) {
        QByteArray name = EncodeHeaderText(a.fileName);
        // Encoded words contain no '"', so this replacement only touches a plain-ASCII name. It
        // keeps the name inside its quoted parameter.
        name.replace('"', "'");
        m += "--" + boundary + kCrLf;
        m += "Content-Type: application/octet-stream; name=\"" + name + '"' + kCrLf;
        m += "Content-Transfer-Encoding: base64" + kCrLf;
        m += "Content-Disposition: attachment; filename=\"" + name + '"' + kCrLf + kCrLf;
        m += base64Lines(a.data);
    }
    // The boundary followed by "--" closes the multipart body after the last attachment.
    m += "--" + boundary + "--" + kCrLf;
    return m;
}
