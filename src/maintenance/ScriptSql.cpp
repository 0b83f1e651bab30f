/*
 * Reads an SQL dump in two independent ways, both as a stream of pieces cut anywhere.
 * ContadorScript is a state machine over single bytes: alimenta passes bytes to processa, which
 * turns them into names, brackets and statement ends, and from these it learns which tables are
 * created, how many rows each receives and which databases are named. Its termina must run after
 * the last piece, because the heading and completeness answers are set there. AdiaIndices works on
 * whole lines instead: it holds back each CREATE TABLE, takes out plain keys and writes them later
 * as an ALTER TABLE, with its own termina releasing whatever is still held.
 */
#include "maintenance/ScriptSql.h"

#include <array>
#include <cstring>

namespace {

// Names and words longer than this stop growing, so a damaged script with an unclosed backtick
// cannot collect the rest of the file in memory.
constexpr size_t kLimiteNome = 256;
constexpr size_t kInicio = 1024;

// Bytes from 0x80 up count as letters, so a UTF-8 name written without backticks stays one word
// whatever its accents. Digits count too, so a number outside brackets is read as a word.
inline bool letra(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

// What can change the state inside a row's brackets: quotes, brackets, comments, the end of a
// statement. Everything else (digits, letters, commas, dots, blanks) is passed over.
constexpr auto kEspecialNosValores = [] {
    std::array<bool, 256> t{};
    for (const char c : {'\'', '"', '`', '(', ')', '-', '#', '/', ';'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

inline bool branco(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Compares without regard to case by raising only `a`; `b` must therefore be given in capitals, or
// it never matches.
bool igual(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != b[i])
            return false;
    }
    return true;
}

}  // namespace

ContadorScript::ContadorScript() : delimitador_(1, ';')
{
    tokens_.reserve(8);
}

// All progress lives in members, so a piece may end inside a quote, a name or a comment and the
// next call carries on from there. An empty piece changes nothing.
void ContadorScript::alimenta(const char* dados, qsizetype n)
{
    if (n <= 0)
        return;
    if (inicio_.size() < kInicio)
        inicio_.append(dados, size_t(std::min<qsizetype>(n, qsizetype(kInicio - inicio_.size()))));
    if (!algumTexto_) {
        for (qsizetype i = 0; i < n && !algumTexto_; ++i)
            algumTexto_ = !branco(dados[i]);
    }
    bytes_ += n;

    qsizetype i = 0;
    while (i < n) {
        // Most of a dump is values: quoted text, run through to the next quote or backslash, and
        // numbers inside the rows' brackets, run through to the next character that matters there.
        if (estado_ == Estado::Aspas) {
            // A backslash has to stop the run as well as the quote: in 'a\'b' the second quote is
            // text, and only processa knows to skip it.
            while (i < n && dados[i] != '\'' && dados[i] != '\\')
                ++i;
            if (i == n)
                break;
        } else if (estado_ == Estado::Codigo && profundidade_ > 0 && !executavel_ && !rotinas_) {
            // The table has neither '*' nor the line break, which is why this shortcut is closed
            // inside an executable comment, where '*' may begin the end, and between DELIMITER
            // lines, where each line break resets the statement.
            while (i < n && !kEspecialNosValores[static_cast<unsigned char>(dados[i])])
                ++i;
            if (i == n)
                break;
        }
        processa(dados[i]);
        ++i;
    }
}

void ContadorScript::processa(char c)
{
    // A `return` means the character has been used; a `continue` changes state and reads the same
    // character again there. In "t;" the ';' first ends the word, then comes round again as code
    // and ends the statement. Keep this distinction when adding a state, or a character is lost or
    // handled twice.
    for (;;) {
        switch (estado_) {
        case Estado::Codigo:
            // Anything but a blank after the closing line means that the line was not the end of
            // the script.
            if (!branco(c))
                fimVisto_ = false;
            if (letra(static_cast<unsigned char>(c))) {
                if (profundidade_ > 0)
                    return;  // values and column lists: only quotes and brackets matter there
                palavra_.assign(1, c);
                estado_ = Estado::Palavra;
                return;
            }
            switch (c) {
            case '`':
                crase_.clear();
                estado_ = Estado::Crase;
                return;
            case '\'':
                estado_ = Estado::Aspas;
                return;
            case '"':
                estado_ = Estado::AspasDuplas;
                return;
            case '-':
                estado_ = Estado::Traco;
                return;
            case '#':
                estado_ = Estado::ComentarioLinha;
                return;
            case '/':
                estado_ = Estado::Barra;
                return;
            case '*':
                // Outside an executable comment a '*' is plain SQL, as in SELECT *, and needs no
                // state.
                if (executavel_)
                    estado_ = Estado::Asterisco;
                return;
            case '(':
                // A row is a bracket opened at depth 0 after VALUES. In VALUES (1,'a(b'),(2,NOW())
                // the counter rises twice: the bracket in the quotes is never seen here, and the
                // one of NOW opens at depth 1.
                if (profundidade_ == 0 && emValores_ && contador_)
                    ++*contador_;
                ++profundidade_;
                return;
            case ')':
                // A stray ')' leaves the depth at 0; a negative depth would make the next '(' miss
                // the test for a new row.
                if (profundidade_ > 0)
                    --profundidade_;
                return;
            case ';':
                if (!rotinas_)
                    fimDeComando();
                return;
            case '.':
                if (profundidade_ == 0 && !rotinas_)
                    ponto();
                return;
            case '\n':
                inicioDeLinha();
                return;
            default:
                return;
            }
        case Estado::Palavra:
            if (letra(static_cast<unsigned char>(c))) {
                if (palavra_.size() < kLimiteNome)
                    palavra_ += c;
                return;
            }
            estado_ = Estado::Codigo;
            // The word is a command to the client only as the first of a statement. In a routine
            // the tokens are emptied at each line break, so there it must be the first word of its
            // line.
            if (igual(palavra_, "DELIMITER") && tokens_.empty() && !emValores_) {
                delimitador_.clear();
                estado_ = Estado::Delimitador;
            } else {
                nome(palavra_, false);
            }
            continue;
        case Estado::Crase:
            if (c == '`')
                estado_ = Estado::CraseFim;
            else if (crase_.size() < kLimiteNome)
                crase_ += c;
            return;
        case Estado::CraseFim:
            // A doubled backtick stands for one inside the name, so `a``b` is read as a`b. Whether
            // the name has ended is known only from the character after the backtick.
            if (c == '`') {
                crase_ += '`';
                estado_ = Estado::Crase;
                return;
            }
            estado_ = Estado::Codigo;
            // Quoted names inside brackets are columns or keys, not the table or database sought
            // here.
            if (profundidade_ == 0)
                nome(crase_, true);
            continue;
        case Estado::Aspas:
            if (c == '\\')
                estado_ = Estado::AspasEscape;
            else if (c == '\'')
                estado_ = Estado::AspasFim;
            return;
        case Estado::AspasEscape:
            estado_ = Estado::Aspas;
            return;
        case Estado::AspasFim:
            // Two quotes in a row are one quote of text: 'd''água' is a single value. Any other
            // character shows that the value ended and is read again as code.
            if (c == '\'') {
                estado_ = Estado::Aspas;
                return;
            }
            estado_ = Estado::Codigo;
            continue;
        case Estado::AspasDuplas:
            if (c == '\\')
                estado_ = Estado::AspasDuplasEscape;
            else if (c == '"')
                estado_ = Estado::AspasDuplasFim;
            return;
        case Estado::AspasDuplasEscape:
            estado_ = Estado::AspasDuplas;
            return;
        case Estado::AspasDuplasFim:
            if (c == '"') {
                estado_ = Estado::AspasDuplas;
                return;
            }
            estado_ = Estado::Codigo;
            continue;
        case Estado::Traco:
            if (c == '-') {
                estado_ = Estado::TracoTraco;
                return;
            }
            estado_ = Estado::Codigo;
            continue;
        case Estado::TracoTraco:
            // Two dashes open a comment only when a blank follows, so 5--3 remains an expression.
            if (branco(c)) {
                estado_ = Estado::ComentarioLinha;
                comentario_.clear();
                fimVisto_ = false;
                if (c == '\n')
                    continue;
                comentario_ += c;
                return;
            }
            estado_ = Estado::Codigo;
            continue;
        case Estado::ComentarioLinha:
            if (c == '\n') {
                // The stored text begins with the blank that followed the dashes, hence the space
                // before "Dump". The 32 characters kept are enough for this 15-character prefix.
                fimVisto_ = comentario_.rfind(" Dump completed", 0) == 0;
                comentario_.clear();
                estado_ = Estado::Codigo;
                continue;
            }
            if (comentario_.size() < 32)
                comentario_ += c;
            return;
        case Estado::Barra:
            if (c == '*') {
                estado_ = Estado::BarraAsterisco;
                return;
            }
            estado_ = Estado::Codigo;
            continue;
        case Estado::BarraAsterisco:
            if (c == '!') {
                estado_ = Estado::Versao;
            } else if (c == 'M') {
                estado_ = Estado::BarraAsteriscoM;
            } else {
                estado_ = Estado::Comentario;
                continue;
            }
            return;
        case Estado::BarraAsteriscoM:
            if (c == '!') {
                estado_ = Estado::Versao;
                return;
            }
            estado_ = Estado::Comentario;
            continue;
        case Estado::Versao:
            if (c >= '0' && c <= '9')
                return;
            if (c == '\\') {
                // "/*M!999999\- enable the sandbox mode */": a note to the client, not SQL.
                estado_ = Estado::Comentario;
                return;
            }
            executavel_ = true;
            estado_ = Estado::Codigo;
            continue;
        case Estado::Comentario:
            if (c == '*')
                estado_ = Estado::ComentarioAsterisco;
            return;
        case Estado::ComentarioAsterisco:
            if (c == '/')
                estado_ = Estado::Codigo;
            else if (c != '*')
                estado_ = Estado::Comentario;
            return;
        case Estado::Asterisco:
            estado_ = Estado::Codigo;
            if (c == '/') {
                executavel_ = false;
                return;
            }
            continue;
        case Estado::Delimitador:
            if (c == '\n') {
                size_t a = 0, b = delimitador_.size();
                // Blanks around the delimiter are cut, including the '\r' of a file with Windows
                // line ends; otherwise "DELIMITER ;\r" would not compare equal to ";" and counting
                // would stay off.
                while (a < b && branco(delimitador_[a]))
                    ++a;
                while (b > a && branco(delimitador_[b - 1]))
                    --b;
                delimitador_ = delimitador_.substr(a, b - a);
                rotinas_ = delimitador_ != ";";
                reinicia();
                estado_ = Estado::Codigo;
                continue;
            }
            if (delimitador_.size() < 16)
                delimitador_ += c;
            return;
        }
    }
}

void ContadorScript::inicioDeLinha()
{
    // Routines and triggers (between DELIMITER ;; and DELIMITER ;) hold statements of their own
    // that put no rows anywhere while the script runs; there only the next DELIMITER line counts.
    if (rotinas_)
        reinicia();
}

void ContadorScript::ponto()
{
    // `banco`.`tabela`: the name just read was a database.
    if ((tipo_ == Tipo::Insert || tipo_ == Tipo::CriaTabela || tipo_ == Tipo::ApagaTabela) && !tabela_.empty() &&
        !valoresVisto_) {
        // For INSERT INTO `a`.`b`, nome has already taken a as the table. Here it moves to the
        // databases, and aposPonto_ makes the next name, b, the table.
        bancos_[tabela_] = true;
        tabela_.clear();
        aposPonto_ = true;
    }
}

// Receives every name or word found outside brackets. The order of the tests matters: routine text
// first, then what follows the rows, then the second half of a qualified name, and only then the
// search for the statement's kind.
void ContadorScript::nome(const std::string& n, bool citado)
{
    if (rotinas_) {
        if (tokens_.empty())
            tokens_.emplace_back(n, citado);  // the line has begun: no DELIMITER command on it
        return;
    }
    if (emValores_) {
        // A word after the values (ON DUPLICATE KEY UPDATE ...) ends them.
        emValores_ = false;
        contador_ = nullptr;
        return;
    }
    if (aposPonto_) {
        aposPonto_ = false;
        tabela_ = n;
        return;
    }
    if (tipo_ == Tipo::Insert && !tabela_.empty()) {
        if (!citado && (igual(n, "VALUES") || igual(n, "VALUE"))) {
            valoresVisto_ = true;
            emValores_ = true;
            // The pointer into the map saves a lookup per row. It stays valid because std::map
            // does not move its elements, and reinicia drops it before a later DROP TABLE can
            // erase the entry.
            const auto it = linhas_.find(tabela_);
            if (it != linhas_.end())
                contador_ = &it->second;
            else
                incontaveis_[tabela_] = true;  // rows added to a table the script did not create
        } else if (!citado && (igual(n, "SELECT") || igual(n, "SET"))) {
            // How many rows a SELECT yields cannot be read from the text, so the table is noted
            // and the rest of the statement ignored.
            incontaveis_[tabela_] = true;
            tipo_ = Tipo::Outro;
        }
        return;
    }
    if (tipo_ != Tipo::Indefinido)
        return;
    if (tokens_.size() < 8)
        tokens_.emplace_back(n, citado);
    classifica();
}

// Runs again after each new name until the kind of the statement is settled. A plain return with
// tipo_ still Indefinido therefore means "wait for the next word", while Outro means "ignore the
// rest".
void ContadorScript::classifica()
{
    const auto palavra = [this](size_t i, const char* k) {
        return i < tokens_.size() && !tokens_[i].second && igual(tokens_[i].first, k);
    };
    if (tokens_.empty())
        return;
    const size_t n = tokens_.size();
    const std::string& ultimo = tokens_.back().first;

    if (palavra(0, "INSERT") || palavra(0, "REPLACE")) {
        // INSERT [LOW_PRIORITY | DELAYED | HIGH_PRIORITY] [IGNORE] [INTO] name
        const size_t i = n - 1;
        if (i == 0)
            return;
        if (palavra(i, "LOW_PRIORITY") || palavra(i, "DELAYED") || palavra(i, "HIGH_PRIORITY") || palavra(i, "IGNORE") ||
            palavra(i, "INTO"))
            return;
        tipo_ = Tipo::Insert;
        tabela_ = ultimo;
        return;
    }
    if (palavra(0, "USE")) {
        if (n == 2) {
            bancos_[ultimo] = true;
            tipo_ = Tipo::Banco;
        }
        return;
    }
    if (palavra(0, "CREATE") || palavra(0, "DROP")) {
        const bool cria = palavra(0, "CREATE");
        size_t i = 1;
        if (cria && palavra(1, "OR")) {
            if (n < 3)
                return;
            i = 3;  // OR REPLACE
        }
        if (n <= i)
            return;
        if (palavra(i, "TEMPORARY")) {
            tipo_ = Tipo::Outro;
            return;
        }
        const bool banco = palavra(i, "DATABASE") || palavra(i, "SCHEMA");
        const bool tabela = palavra(i, "TABLE");
        if (!banco && !tabela) {
            tipo_ = Tipo::Outro;
            return;
        }
        // [IF [NOT] EXISTS] name
        size_t j = i + 1;
        if (palavra(j, "IF")) {
            // Skips IF NOT EXISTS or IF EXISTS. In CREATE TABLE IF NOT EXISTS `t` the IF is token
            // 2 and the name token 5; in DROP TABLE IF EXISTS `t` the name is token 4. Until that
            // token arrives the function returns and waits.
            j += cria ? 3 : 2;
        }
        if (n <= j)
            return;
        if (banco) {
            bancos_[tokens_[j].first] = true;
            tipo_ = Tipo::Banco;
        } else {
            tipo_ = cria ? Tipo::CriaTabela : Tipo::ApagaTabela;
            tabela_ = tokens_[j].first;
        }
        return;
    }
    if (palavra(0, "LOAD") || palavra(0, "DELETE") || palavra(0, "TRUNCATE") || palavra(0, "RENAME")) {
        // The keyword itself goes into the list, not a table name; that is enough to make the list
        // non-empty.
        incontaveis_[tokens_[0].first] = true;
        tipo_ = Tipo::Incontavel;
        return;
    }
    tipo_ = Tipo::Outro;
}

// Tables are added and removed only here, once the whole statement is read, because a '.' may
// still show that the first name was a database. Creating a table again after dropping it starts
// its count from 0.
void ContadorScript::fimDeComando()
{
    if (tipo_ == Tipo::CriaTabela && !tabela_.empty())
        linhas_[tabela_] = 0;
    else if (tipo_ == Tipo::ApagaTabela && !tabela_.empty())
        linhas_.erase(tabela_);
    else if (tipo_ == Tipo::Insert && !valoresVisto_ && !tabela_.empty())
        incontaveis_[tabela_] = true;
    reinicia();
}

// Clears what belongs to one statement. The delimiter, the routine mode and the executable comment
// flag outlast a statement and are left alone.
void ContadorScript::reinicia()
{
    tokens_.clear();
    tipo_ = Tipo::Indefinido;
    tabela_.clear();
    emValores_ = false;
    valoresVisto_ = false;
    aposPonto_ = false;
    contador_ = nullptr;
    profundidade_ = 0;
}

void ContadorScript::termina()
{
    // A last statement without its ';' still runs.
    if (estado_ == Estado::Palavra) {
        estado_ = Estado::Codigo;
        nome(palavra_, false);
    }
    if (!rotinas_ && (tipo_ != Tipo::Indefinido || !tokens_.empty()))
        fimDeComando();

    // The heading within the first lines: "-- MariaDB dump 10.19  Distrib ..." (after the
    // sandbox note of newer tools).
    int linha = 0;
    size_t pos = 0;
    while (pos < inicio_.size() && linha < 3 && !cabecalho_) {
        const size_t nl = inicio_.find('\n', pos);
        const std::string l = inicio_.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        cabecalho_ = l.rfind("-- MariaDB dump", 0) == 0 || l.rfind("-- MySQL dump", 0) == 0;
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
        ++linha;
    }
    // The closing line is a comment of its own, the last thing in the script.
    if (estado_ == Estado::ComentarioLinha)
        fimVisto_ = comentario_.rfind(" Dump completed", 0) == 0;
    // The closing line may end with or without a line break: with one, processa has set the flag;
    // without one, the test just above does.
    completo_ = fimVisto_;
}

QStringList ContadorScript::bancos() const
{
    // The map gives each name once and in order; the value beside it carries no information.
    QStringList out;
    for (const auto& [nome, _] : bancos_)
        out << QString::fromStdString(nome);
    return out;
}

QStringList ContadorScript::incontaveis() const
{
    QStringList out;
    for (const auto& [nome, _] : incontaveis_)
        out << QString::fromStdString(nome);
    return out;
}

// ---------------------------------------------------------------------------------------------

QByteArray AdiaIndices::filtra(const QByteArray& bloco)
{
    // Only whole lines go to linha, each with its line break. The tail after the last one stays in
    // resto_, so "CREATE TA" in one piece and "BLE `x` (" in the next are still recognised
    // together.
    QByteArray saida;
    saida.reserve(bloco.size() + 256);
    resto_ += bloco;
    qsizetype inicio = 0;
    for (;;) {
        const qsizetype fim = resto_.indexOf('\n', inicio);
        if (fim < 0)
            break;
        linha(resto_.mid(inicio, fim - inicio + 1), saida);
        inicio = fim + 1;
    }
    // Removing the used lines in one go avoids shifting the buffer after each of them.
    resto_.remove(0, inicio);
    return saida;
}

QByteArray AdiaIndices::termina()
{
    QByteArray saida;
    if (!resto_.isEmpty()) {
        linha(resto_, saida);
        resto_.clear();
    }
    if (emCreate_) {
        // An unfinished statement goes as it came.
        for (const QByteArray& l : create_)
            saida += l;
        create_.clear();
        emCreate_ = false;
    }
    // The last line may lack its line break. Without this one the ALTER TABLE would be glued to
    // it, and after a "-- " comment it would be lost as part of the comment.
    if (!pendentes_.isEmpty())
        saida += "\n";
    adicionaPendentes(saida);
    return saida;
}

void AdiaIndices::linha(const QByteArray& l, QByteArray& saida)
{
    // A view's creator is an account of the server the dump came from: restored under another
    // account the view would be refused, so it belongs to whoever restores it.
    if (l.startsWith("/*!50013 DEFINER=`")) {
        const qsizetype seguranca = l.indexOf(" SQL SECURITY ");
        if (seguranca > 0 && l.trimmed().endsWith("*/")) {
            saida += "/*!50013" + l.mid(seguranca);
            return;
        }
    }
    if (emCreate_) {
        create_ << l;
        // Columns and keys are indented in the dump's layout, so a ')' in the first position can
        // only be the closing line with the table options.
        if (l.startsWith(')'))
            fechaCreate(saida);
        return;
    }
    if (l.startsWith("CREATE TABLE `")) {
        // A table whose rows never came (none) gets its keys before the next one.
        adicionaPendentes(saida);
        // "CREATE TABLE `" has 14 characters, with the backtick at index 13. For `venda` the
        // closing backtick is at 19, so 7 characters from 13 give the name with both backticks,
        // ready for the ALTER TABLE. A statement not left open at the end of its line is not held
        // and passes as it came.
        const qsizetype fim = l.indexOf("` (", 14);
        if (fim > 0 && l.trimmed().endsWith('(')) {
            emCreate_ = true;
            tabela_ = l.mid(13, fim - 13 + 1);
            create_ = {l};
            return;
        }
    } else if (l.startsWith("DROP TABLE") || l.startsWith("-- Dump completed")) {
        adicionaPendentes(saida);
    }
    // The line goes out before the keys: after UNLOCK TABLES the rows are in, and the indexes can
    // be built over them.
    saida += l;
    if (l.startsWith("UNLOCK TABLES;"))
        adicionaPendentes(saida);
}

void AdiaIndices::fechaCreate(QByteArray& saida)
{
    emCreate_ = false;
    // The columns of each foreign key: the key that serves it stays in the table.
    QList<QByteArray> estrangeiras;
    for (const QByteArray& l : create_) {
        const qsizetype fk = l.indexOf("FOREIGN KEY (");
        if (l.startsWith("  CONSTRAINT ") && fk > 0) {
            // Takes the column list with its brackets, such as (`cliente_id`), in the same form as
            // the tail of a KEY line, so the two can be compared as text.
            const qsizetype fim = l.indexOf(')', fk);
            if (fim > fk)
                estrangeiras << l.mid(fk + 12, fim - (fk + 12) + 1);
        }
    }
    QList<QByteArray> corpo, adiadas;
    // The first and last lines are the opening and the table options; what lies between is sorted
    // into lines that stay and keys that wait. Each loses its line break and comma, because which
    // line comes last may change.
    for (qsizetype i = 1; i + 1 < create_.size(); ++i) {
        QByteArray c = create_[i];
        if (c.endsWith('\n'))
            c.chop(1);
        if (c.endsWith(','))
            c.chop(1);
        // UNIQUE, PRIMARY and FULLTEXT keys begin differently and stay, as does a key with USING
        // or with options after its bracket.
        const bool chaveSimples = c.startsWith("  KEY `") && c.endsWith(')') && c.indexOf(" USING ") < 0;
        const qsizetype abre = c.indexOf("` (");
        if (chaveSimples && abre > 0 && !estrangeiras.contains(c.mid(abre + 2)))
            adiadas << c.mid(2);
        else
            corpo << c;
    }
    // With nothing to defer, or no line that would remain in the brackets, the statement goes out
    // exactly as read.
    if (adiadas.isEmpty() || corpo.isEmpty()) {
        for (const QByteArray& l : create_)
            saida += l;
        create_.clear();
        return;
    }
    saida += create_.first();
    // Commas are set anew: if the last line was a deferred key, the line now last must not keep
    // its comma, or the server would refuse the statement.
    for (qsizetype i = 0; i < corpo.size(); ++i)
        saida += corpo[i] + (i + 1 < corpo.size() ? ",\n" : "\n");
    saida += create_.last();
    create_.clear();
    pendenteTabela_ = tabela_;
    // Replacing the list loses nothing: linha has written out the previous table's keys before it
    // began to hold this CREATE TABLE.
    pendentes_ = adiadas;
}

// Writes one statement for all the keys, for example ALTER TABLE `t` ADD KEY `a` (`x`), ADD KEY
// `b` (`y`); and then empties the list. Several places may therefore call it for the same table,
// and the keys are added once, at the first of them.
void AdiaIndices::adicionaPendentes(QByteArray& saida)
{
    if (pendentes_.isEmpty())
        return;
    saida += "ALTER TABLE " + pendenteTabela_ + " ADD " + pendentes_.join(", ADD ") + ";\n";
    pendentes_.clear();
    pendenteTabela_.clear();
}
