#include "mail/Zip.h"

#include "common/Errors.h"

#include <QFile>
#include <memory>
#include <zip.h>

namespace Zip {

namespace {

struct Descarta {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Arquivo = std::unique_ptr<zip_t, Descarta>;

Arquivo abre(const QString& caminho, int modo)
{
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(caminho).constData(), modo, &erro);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, erro);
        const QString texto = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw FileError(QString("Não foi possível abrir o arquivo %1: %2").arg(caminho, texto));
    }
    return Arquivo(z);
}

[[noreturn]] void falha(zip_t* z, const QString& caminho)
{
    throw FileError(QString("Não foi possível gravar o arquivo %1: %2").arg(caminho, QString::fromUtf8(zip_strerror(z))));
}

// zip_close writes the archive; the handle is gone whether it succeeds or not.
void fecha(Arquivo& z, const QString& caminho)
{
    if (zip_close(z.get()) != 0)
        falha(z.get(), caminho);  // still open: discarded by the owner
    z.release();
}

void vazio(const QString& caminho)
{
    // The end-of-central-directory record alone.
    QByteArray eocd(22, '\0');
    eocd[0] = 'P';
    eocd[1] = 'K';
    eocd[2] = 5;
    eocd[3] = 6;
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(eocd) != eocd.size())
        throw FileError(QString("Não foi possível gravar o arquivo %1: %2").arg(caminho, f.errorString()));
}

}  // namespace

void cria(const QString& caminho, const QList<Entrada>& entradas, bool comprimir)
{
    if (entradas.isEmpty()) {
        vazio(caminho);
        return;
    }
    Arquivo z = abre(caminho, ZIP_CREATE | ZIP_TRUNCATE);
    for (const Entrada& e : entradas) {
        zip_source_t* fonte = e.arquivo.isEmpty()
                                  ? zip_source_buffer(z.get(), e.dados.constData(), static_cast<zip_uint64_t>(e.dados.size()), 0)
                                  : zip_source_file(z.get(), QFile::encodeName(e.arquivo).constData(), 0, -1);
        if (!fonte)
            falha(z.get(), caminho);
        const zip_int64_t i = zip_file_add(z.get(), e.nome.toUtf8().constData(), fonte, ZIP_FL_ENC_UTF_8);
        if (i < 0) {
            zip_source_free(fonte);
            falha(z.get(), caminho);
        }
        if (zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(i), comprimir ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
            falha(z.get(), caminho);
    }
    fecha(z, caminho);
}

QList<Item> itens(const QString& caminho)
{
    Arquivo z = abre(caminho, ZIP_RDONLY);
    QList<Item> lista;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw FileError(QString("Não foi possível ler o arquivo %1: %2").arg(caminho, QString::fromUtf8(zip_strerror(z.get()))));
        lista << Item{QString::fromUtf8(st.name), static_cast<qint64>(st.comp_size)};
    }
    return lista;
}

void copia(const QString& destino, const QString& origem, const QList<int>& indices)
{
    if (indices.isEmpty()) {
        vazio(destino);
        return;
    }
    Arquivo de = abre(origem, ZIP_RDONLY);
    Arquivo para = abre(destino, ZIP_CREATE | ZIP_TRUNCATE);
    for (const int i : indices) {
        const char* nome = zip_get_name(de.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // Whole entry, from its start: copied compressed as it is.
        zip_source_t* fonte = nome ? zip_source_zip(para.get(), de.get(), static_cast<zip_uint64_t>(i), 0, 0, -1) : nullptr;
        if (!fonte)
            falha(para.get(), destino);
        if (zip_file_add(para.get(), nome, fonte, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(fonte);
            falha(para.get(), destino);
        }
    }
    fecha(para, destino);  // reads from `de`, still open
}

QByteArray le(const QString& caminho, const QString& nome, bool* existe)
{
    Arquivo z = abre(caminho, ZIP_RDONLY);
    if (existe)
        *existe = false;
    zip_file_t* f = zip_fopen(z.get(), nome.toUtf8().constData(), 0);
    if (!f)
        return {};
    QByteArray out;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<qsizetype>(n));
    zip_fclose(f);
    if (n < 0)
        throw FileError(QString("Não foi possível ler %1 em %2").arg(nome, caminho));
    if (existe)
        *existe = true;
    return out;
}

}  // namespace Zip
