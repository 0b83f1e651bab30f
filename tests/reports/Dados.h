/*
 * Helpers that fill the reports' test tables with direct INSERTs, so a test picks every stored
 * value itself instead of going through the sales code. A test first empties the tables with
 * limpa, then adds users and products, then sales, and hangs items on a sale by the number that
 * venda returns. Money and quantities travel as decimal text from the test to SQL.
 */
#pragma once

// Sales, products, users and customers for the reports' tests, written straight into the tables.
#include "db/Database.h"
#include "db/Upgrade.h"
#include "support/TestEnv.h"

#include <QDate>
#include <QString>

namespace DadosRelatorios {

// Leaves tab_emitente with exactly one row and removes only the users whose login starts with T_,
// so other accounts in the shared database survive.
inline void limpa(Database& db)
{
    // A table name cannot be a bound parameter, so it is put into the text; these are fixed
    // literals.
    for (const char* t : {"tab_parcelas_prontas", "tab_itens_nfce", "tab_nfce", "tab_comissao", "tab_entrada_detalhes",
                          "tab_entrada_masster", "tab_produtos", "tab_clientes", "tab_patrimonio", "tab_emitente"})
        db.exec(QString("DELETE FROM %1").arg(t));
    // SQL receives T\_%, where the underscore is a literal; a bare T_% would also match a login
    // such as TESTE.
    db.exec("DELETE FROM tab_usuario WHERE login_usuario LIKE 'T\\_%'");
    db.exec("INSERT INTO tab_emitente (nome, cnpj_cpf, telefone) VALUES ('LOJA TESTE', '11222333000181', '1133334444')");
}

struct Venda {
    // Arguments are positional: {kHoje, "Cupom Fiscal", "0.10", 0, 0, 15} skips the first two
    // numbers and sets numeroCfe.
    Venda(QDate emissao_, QString tipopedido_ = "Cupom não fiscal", QString total_ = "100.00", int numeroNFe_ = 0,
          int numeroNFCe_ = 0, int numeroCfe_ = 0, bool cancelada_ = false, QString usuario_ = {}, int codUsuario_ = 0,
          QString cliente_ = {}, QByteArray xml_ = {})
        : emissao(emissao_), tipopedido(std::move(tipopedido_)), total(std::move(total_)), numeroNFe(numeroNFe_),
          numeroNFCe(numeroNFCe_), numeroCfe(numeroCfe_), cancelada(cancelada_), usuario(std::move(usuario_)),
          codUsuario(codUsuario_), cliente(std::move(cliente_)), xml(std::move(xml_))
    {
    }
    QDate emissao;
    QString tipopedido;
    QString total;  // total_com_desconto (= valor_produtos = dinheiro)
    int numeroNFe, numeroNFCe, numeroCfe;
    // Written to NFecancelado only; the other two cancellation columns are stored as 0 for every
    // kind of sale.
    bool cancelada;
    QString usuario;  // nome_usuario
    int codUsuario;
    QString cliente;
    QByteArray xml;
};

// Returns the generated sale number. LAST_INSERT_ID belongs to the connection, so it must be read
// through the same db right after the INSERT.
inline int venda(Database& db, const Venda& v)
{
    // Zero stands for "none" and is stored as NULL, for the document numbers and the user code
    // alike.
    const auto num = [](int n) { return n ? QVariant(n) : QVariant(QMetaType::fromType<int>()); };
    db.exec("INSERT INTO tab_nfce (emissao, hora, tipopedido, valor_produtos, valor_total_nota, total_com_desconto, "
            "total_desconto, acrescimo, dinheiro, troco, cartao_debito, cartao_credito, cheque, outros, Pix, numeroNFe, "
            "numeroNFCe, numeroCfe, NFecancelado, NFCecancelado, Cfecancelado, nome_usuario, cod_usuario, nome_cliente, `XML`) "
            "VALUES (:e, '10:00', :t, :v, :v2, :v3, 0, 0, :v4, 0, 0, 0, 0, 0, 0, :nfe, :nfce, :cfe, :c1, 0, 0, :u, :cu, :cli, :x)",
            {{":e", v.emissao},
             {":t", v.tipopedido},
             {":v", v.total},
             {":v2", v.total},
             {":v3", v.total},
             {":v4", v.total},
             {":nfe", num(v.numeroNFe)},
             {":nfce", num(v.numeroNFCe)},
             {":cfe", num(v.numeroCfe)},
             {":c1", v.cancelada ? 1 : 0},
             {":u", v.usuario},
             {":cu", num(v.codUsuario)},
             {":cli", v.cliente},
             {":x", v.xml.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(v.xml)}});
    return db.scalar("SELECT LAST_INSERT_ID()").toInt();
}

inline void item(Database& db, int venda, const QString& codigo, const QString& descricao, const QString& qtd,
                 const QString& valorUn)
{
    db.exec("INSERT INTO tab_itens_nfce (numero_nota, codigo_produto, descricao_produto, qtd, valor_un, valor_total) "
            "VALUES (:n, :c, :d, :q, :u, ROUND(:q2 * :u2, 2))",
            {{":n", venda}, {":c", codigo}, {":d", descricao}, {":q", qtd}, {":u", valorUn}, {":q2", qtd}, {":u2", valorUn}});
}

inline void produto(Database& db, const QString& codigo, const QString& descricao, const QString& estoque,
                    const QString& minimo = "0", const QString& custo = "1.00", const QString& preco = "2.00",
                    const QString& margem = "100", const QString& fornecedor = "ATACADO")
{
    db.exec("INSERT INTO tab_produtos (codigo_produto, descricao, estoque, estoque_minimo, preco_compra, preco, margem_lucro, "
            "ncm, nome_fornec) VALUES (:c, :d, :e, :m, :pc, :p, :ml, '21069090', :f)",
            {{":c", codigo}, {":d", descricao}, {":e", estoque}, {":m", minimo}, {":pc", custo}, {":p", preco}, {":ml", margem},
             {":f", fornecedor}});
}

// The login needs the T_ prefix, otherwise limpa leaves the row behind for later tests.
inline int usuario(Database& db, const QString& login, const QString& nome, bool apagarVenda, const QString& senhaHash = {})
{
    db.exec("INSERT INTO tab_usuario (nome_usuario, login_usuario, senha_usuario, apagar_venda) VALUES (:n, :l, :s, :a)",
            {{":n", nome}, {":l", login}, {":s", senhaHash}, {":a", apagarVenda ? 1 : 0}});
    return db.scalar("SELECT LAST_INSERT_ID()").toInt();
}

}  // namespace DadosRelatorios
