#include "shell/Comandos.h"

namespace Comandos {

const QList<Menu>& menus()
{
    static const QList<Menu> m = {
        {"Cadastros", "mnuCadastros", ""},
        {"Cadastros/Clientes", "mnuClientes", "cad_clientes"},
        {"Cadastros/Produtos", "mnuProdutos", "cad_produtos"},
        {"Cadastros/Produtos/Todos os produtos", "mnuTodosProdutos", ""},
        {"Venda", "mnuVenda", ""},
        {"Gerenciamento", "mnuGerenciamento", ""},
        {"Gerenciamento/NFe", "mnuNFe", ""},
        {"Gerenciamento/NFC-e", "mnuNFCe", ""},
        {"Gerenciamento/CF-e", "mnuCFe", ""},
        {"Gerenciamento/XML", "mnuXML", ""},
        {"Financeiro", "mnuFinanceiro", ""},
        {"Financeiro/Caixa", "mnuCaixaFinanceiro", ""},
        {"Relatórios", "mnuRelatorios", "relatorios"},
        {"Relatórios/Caixa", "mnuRelCaixa", ""},
        {"Relatórios/Vendas a Prazo", "mnuRelPrazo", ""},
        {"Configurações", "mnuConfiguracoes", "cad_configuracoes"},
        {"Backup", "mnuBackup", ""},
        {"Ferramentas", "mnuFerramentas", "cad_ferramentas"},
        {"Ferramentas/Etiquetas", "mnuEtiquetas", ""},
        {"Ferramentas/Produtos", "mnuFerramentasProdutos", ""},
        {"Ferramentas/Exportar para Excel", "mnuExportar", ""},
    };
    return m;
}

const QList<Comando>& comandos()
{
    static const QList<Comando> c = {
        {"mnuCadastrarCliente", "Cadastros/Clientes", "Cadastrar Cliente", "", ""},
        {"mnuListagemClientes", "Cadastros/Clientes", "Listagem Clientes", "", ""},
        {"mnuCadastroProduto", "Cadastros/Produtos", "Cadastro do Produto", "F2", ""},
        {"mnuEstoque", "Cadastros/Produtos", "Estoque", "", ""},
        {"mnuEntradaEstoque", "Cadastros/Produtos", "Entrada no Estoque", "F3", "cad_entrada_estoque"},
        {"mnuGerarCodigoBarras", "Cadastros/Produtos/Todos os produtos", "Gerar código de barras", "", ""},
        {"mnuTransportadoras", "Cadastros", "Transportadoras", "F4", "cad_transportadora"},
        {"mnuEmitente", "Cadastros", "Emitente", "", "cad_semitente"},
        {"mnuFornecedor", "Cadastros", "Fornecedor", "F5", "cad_fornecedor"},
        {"mnuUsuario", "Cadastros", "Usuário", "F6", "cad_usuario"},
        {"mnuCaixa", "Cadastros", "Caixa", "", "cad_caixa"},
        {"mnuComissoes", "Cadastros", "Controle de Comissões", "F7", "cad_comissao"},
        {"mnuPontoVenda", "Venda", "Ponto de Venda", "Alt+F1", ""},
        {"mnuListagemVendas", "Venda", "Listagem de Vendas", "Alt+F3", ""},
        {"mnuOrcamento", "Venda", "Orçamento", "Alt+F2", ""},
        {"mnuStatusNFe", "Gerenciamento/NFe", "Consultar Status", "", ""},
        {"mnuCancelarNFe", "Gerenciamento/NFe", "Cancelar NFe", "", ""},
        {"mnuCorrigirNFe", "Gerenciamento/NFe", "Corrigir NFe", "", ""},
        {"mnuInutilizarNFe", "Gerenciamento/NFe", "Inutilizar NFe", "", ""},
        {"mnuImprimirNFe", "Gerenciamento/NFe", "Imprimir NFe", "", ""},
        {"mnuDevolucaoNFe", "Gerenciamento/NFe", "Emitir NFe de Devolução para Fornecedor", "", ""},
        {"mnuNFeEntrada", "Gerenciamento/NFe", "Emitir NFe de Entrada para cancelar documento fiscal emitido", "", ""},
        {"mnuStatusNFCe", "Gerenciamento/NFC-e", "Consultar Status", "", ""},
        {"mnuNFCePendentes", "Gerenciamento/NFC-e", "NFC-e pendentes", "", ""},
        {"mnuCancelarNFCe", "Gerenciamento/NFC-e", "Cancelar NFC-e", "", ""},
        {"mnuInutilizarNFCe", "Gerenciamento/NFC-e", "Inutilizar NFC-e", "", ""},
        {"mnuImprimirNFCe", "Gerenciamento/NFC-e", "Imprimir NFC-e", "", ""},
        {"mnuCancelarCFe", "Gerenciamento/CF-e", "Cancelar Ultimo CF-e", "", "cancela_cfe"},
        {"mnuImprimirCFe", "Gerenciamento/CF-e", "Imprimir Ultimo CF-e", "", ""},
        {"mnuEnviarXML", "Gerenciamento/XML", "Enviar para o contador", "", ""},
        {"mnuEnviarXMLAutomatico", "Gerenciamento/XML", "Enviar XML automaticamente para o contador", "", ""},
        {"mnuContasPagar", "Financeiro", "Contas a Pagar", "Alt+F5", "cad_contas_pagar"},
        {"mnuContasReceber", "Financeiro", "Contas a Receber", "Alt+F6", "cad_contas_receber"},
        {"mnuAberturaCaixa", "Financeiro/Caixa", "Abertura", "Ctrl+A", ""},
        {"mnuRetirada", "Financeiro/Caixa", "Retirada de Dinheiro", "Ctrl+R", ""},
        {"mnuSuprimento", "Financeiro/Caixa", "Suprimento", "Ctrl+S", ""},
        {"mnuTotaisDia", "Financeiro/Caixa", "Totais do Dia", "Ctrl+T", ""},
        {"mnuFechamento", "Financeiro/Caixa", "Fechamento", "Ctrl+F", ""},
        {"mnuReimprimirFechamento", "Relatórios/Caixa", "Reimprimir Fechamento de Caixa", "", ""},
        {"mnuReimprimirAbertura", "Relatórios/Caixa", "Reimprimir Abertura de Caixa", "", ""},
        {"mnuRelComprasCliente", "Relatórios", "Compras por Cliente", "", ""},
        {"mnuRelClientes", "Relatórios", "Clientes", "", ""},
        {"mnuRelVendas", "Relatórios", "Vendas", "", ""},
        {"mnuRelSaidasEntradas", "Relatórios", "Produtos Saídas e Entradas", "", ""},
        {"mnuRelProdutos", "Relatórios", "Produtos", "", ""},
        {"mnuRelReceber", "Relatórios/Vendas a Prazo", "Contas a Receber e Recebidas", "", ""},
        {"mnuRelFiados", "Relatórios/Vendas a Prazo", "Fiados a Receber e Recebidos", "", ""},
        {"mnuCertificado", "Configurações", "Certificado", "", ""},
        {"mnuConfigNFe", "Configurações", "NFe", "", ""},
        {"mnuConfigNFCe", "Configurações", "NFC-e", "", ""},
        {"mnuConfigSAT", "Configurações", "SAT", "", ""},
        {"mnuConfigEmail", "Configurações", "Email", "", ""},
        {"mnuRede", "Configurações", "Rede", "", ""},
        {"mnuTipoImpressao", "Configurações", "Tipo Impressão", "", ""},
        {"mnuPermissoes", "Configurações", "Permissões", "", ""},
        {"mnuConfigXML", "Configurações", "Configurar envio de XML automatico", "", ""},
        {"mnuBalanca", "Configurações", "Balança", "", ""},
        {"mnuConfigBackup", "Configurações", "Backup", "", ""},
        {"mnuBackupRestauracao", "Backup", "Backup | Restauração", "", ""},
        {"mnuConsultaPreco", "Ferramentas", "Consulta Preço", "Ctrl+P", ""},
        {"mnuCalculadora", "Ferramentas", "Calculadora", "", ""},
        {"mnuBlocoNotas", "Ferramentas", "Bloco de Notas", "", ""},
        {"mnuEtiquetaA4", "Ferramentas/Etiquetas", "Folha A4", "", ""},
        {"mnuEtiquetaTermica", "Ferramentas/Etiquetas", "Impressora Térmica", "", ""},
        {"mnuAtualizacao", "Ferramentas", "Atualização do sistema", "", ""},
        {"mnuInformarNCM", "Ferramentas/Produtos", "Informar NCM para todos os produtos", "", ""},
        {"mnuInformarCST", "Ferramentas/Produtos", "Informar CSOSN ou CST para todos os produtos", "", ""},
        {"mnuInformarICMS", "Ferramentas/Produtos", "Informar Aliquota de ICMS para todos os produtos", "", ""},
        {"mnuInformarCFOP", "Ferramentas/Produtos", "Informar CFOP para todos os produtos", "", ""},
        {"mnuInformarIBSCBS", "Ferramentas/Produtos", "Informar CST e cClassTrib do IBS/CBS para todos os produtos", "", ""},
        {"mnuZerarEstoque", "Ferramentas/Produtos", "Zerar Estoque de todos os Produtos", "", ""},
        {"mnuExportarVendas", "Ferramentas/Exportar para Excel", "Vendas", "", ""},
        {"mnuExportarProdutos", "Ferramentas/Exportar para Excel", "Cadastro de Produtos", "", ""},
        {"mnuExportarClientes", "Ferramentas/Exportar para Excel", "Cadastro de Clientes", "", ""},
        {"mnuSuporte", "Ferramentas", "Enviar mensagem para o suporte técnico", "", ""},
        {"mnuVerificacao", "Ferramentas", "Verificação", "Shift+Ctrl+F5", ""},
        {"mnuSair", "", "Sair", "Ctrl+S", ""},
    };
    return c;
}

const QList<Botao>& botoes()
{
    static const QList<Botao> b = {
        {"btnMinimizar", "Minimizar", "", ""},
        {"btnVendas", "&Vendas", "", "mnuPontoVenda"},
        {"btnClientes", "Cadastro &Clientes", "cad_clientes", "mnuCadastrarCliente"},
        {"btnOrcamento", "&Orcamento", "", "mnuOrcamento"},
        {"btnEstoque", "&Estoque", "cad_produtos", "mnuEstoque"},
        {"btnProdutos", "Cadastro &Produtos", "cad_produtos", "mnuCadastroProduto"},
        {"btnBackup", "&Backup e Restauração", "cad_ferramentas", "mnuBackupRestauracao"},
        {"btnSair", "&Sair", "", "mnuSair"},
    };
    return b;
}

const Comando* comando(const QString& nome)
{
    for (const Comando& c : comandos())
        if (nome == QLatin1String(c.nome))
            return &c;
    return nullptr;
}

}  // namespace Comandos
