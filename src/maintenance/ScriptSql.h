#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

// Reads an SQL script as MariaDB's client would split it, without running it: which tables it
// creates and how many rows it inserts into each, which databases it names, whether it looks like
// a dump and whether it is complete. Aware of quotes, backslash escapes, doubled quotes, quoted
// names, comments, the executable comments (/*!40101 ... */, which the server runs) and the
// client's DELIMITER command. Fed in pieces of any size, so a script of any length streams through
// it.
class ContadorScript {
public:
    ContadorScript();

    void alimenta(const char* dados, qsizetype n);
    void alimenta(const QByteArray& b) { alimenta(b.constData(), b.size()); }
    // The end of the script.
    void termina();

    qint64 bytes() const { return bytes_; }
    // Tables the script creates (CREATE TABLE), with the rows its INSERT statements put into
    // each; a table it drops afterwards is no longer listed.
    const std::map<std::string, qint64>& linhas() const { return linhas_; }
    // Databases named by USE, CREATE DATABASE, DROP DATABASE or a qualified table name.
    QStringList bancos() const;
    // Tables the script fills without creating them, or fills in a way whose rows cannot be
    // counted (INSERT ... SELECT, LOAD DATA, UPDATE, DELETE).
    QStringList incontaveis() const;
    // Begins with the dump tool's heading ("-- MariaDB dump" or "-- MySQL dump").
    bool cabecalho() const { return cabecalho_; }
    // Ends with the dump tool's closing line ("-- Dump completed ...").
    bool completo() const { return completo_; }
    // Nothing but blanks.
    bool vazio() const { return !algumTexto_; }

private:
    enum class Estado {
        Codigo,
        Palavra,        // a word of letters, digits, '_' or '$'
        Crase,          // `name`
        CraseFim,       // a '`' inside `name`: a doubled one or the end
        Aspas,          // '...'
        AspasFim,
        AspasEscape,
        AspasDuplas,    // "..."
        AspasDuplasFim,
        AspasDuplasEscape,
        Traco,          // '-' that may begin "-- "
        TracoTraco,
        Barra,          // '/' that may begin a comment
        BarraAsterisco, // "/*": a comment, or "/*!" and "/*M!"
        BarraAsteriscoM,
        Versao,         // the digits of an executable comment
        Comentario,     // /* ... */
        ComentarioAsterisco,
        ComentarioLinha,
        Asterisco,      // '*' inside an executable comment, that may end it
        Delimitador,    // the rest of a DELIMITER line
    };
    enum class Tipo { Indefinido, Insert, CriaTabela, ApagaTabela, Banco, Incontavel, Outro };

    void processa(char c);
    void nome(const std::string& n, bool citado);
    void ponto();
    void classifica();
    void fimDeComando();
    void inicioDeLinha();
    void reinicia();

    Estado estado_ = Estado::Codigo;
    Tipo tipo_ = Tipo::Indefinido;
    std::string palavra_;
    std::string crase_;
    std::string delimitador_;
    bool executavel_ = false;     // inside /*! ... */
    bool rotinas_ = false;        // a DELIMITER other than ';' is in force
    bool emValores_ = false;      // past VALUES of an INSERT, before anything after the rows
    bool valoresVisto_ = false;   // the INSERT has its VALUES
    qint64* contador_ = nullptr;  // the rows of the table the INSERT fills
    bool aposPonto_ = false;      // the last token was '.'
    int profundidade_ = 0;
    std::vector<std::pair<std::string, bool>> tokens_;  // the statement's first names and words
    std::string tabela_;
    std::map<std::string, qint64> linhas_;
    std::map<std::string, bool> bancos_;
    std::map<std::string, bool> incontaveis_;
    qint64 bytes_ = 0;
    std::string inicio_;  // the first bytes, for the heading
    std::string comentario_;  // the beginning of the current "-- " comment
    bool fimVisto_ = false;   // nothing but blanks since a "-- Dump completed" line
    bool cabecalho_ = false;
    bool completo_ = false;
    bool algumTexto_ = false;
};

// A dump rewritten as it streams into the server: each CREATE TABLE loses its plain secondary
// keys (not the primary or unique keys, not the key a foreign key stands on), and one ALTER TABLE
// adds them back after the table's rows. The server then builds each index once, by sorting, instead
// of keeping it up to date row by row while the rows go in. Anything not in the dump tool's own
// layout passes unchanged. A view's DEFINER clause is dropped, so that the view belongs to the
// account that restores it (a dump taken under another account restores all the same). Fed in
// pieces of any size.
class AdiaIndices {
public:
    // What to send for `bloco` (whole lines; an unfinished last line waits for the next piece).
    QByteArray filtra(const QByteArray& bloco);
    // The end of the script: the rest, and the keys still to add.
    QByteArray termina();

private:
    void linha(const QByteArray& l, QByteArray& saida);
    void fechaCreate(QByteArray& saida);
    void adicionaPendentes(QByteArray& saida);

    QByteArray resto_;
    bool emCreate_ = false;
    QByteArray tabela_;                 // `name`, as the dump writes it
    QList<QByteArray> create_;          // the CREATE TABLE statement being read, line by line
    QByteArray pendenteTabela_;         // the table whose keys wait for its rows
    QList<QByteArray> pendentes_;       // "KEY `x` (...)"
};
