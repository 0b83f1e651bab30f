/*
 * Declares the entry points through which a sales program drives the device. Each call carries its
 * own context, starting with the session number, and hands back a plain char pointer, so a caller
 * copies what it needs before calling again on the same thread and does not free it. With C
 * linkage the exported symbols carry no parameter types: a caller built for an old signature still
 * links or loads by name after a change here. SATSIM_EXPORTA keeps the symbols visible under GCC
 * and Clang even in a build with hidden visibility.
 */
#pragma once
// The functions of a SAT CF-e device's library, as its maker exports them: C linkage, cdecl, each
// answering with a text the library owns until the next call from the same thread.

#if defined(__GNUC__)
#define SATSIM_EXPORTA __attribute__((visibility("default")))
#else
#define SATSIM_EXPORTA
#endif

#ifdef __cplusplus
extern "C" {
#endif

SATSIM_EXPORTA char* AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao, const char* CNPJ,
                               int cUF);
SATSIM_EXPORTA char* ComunicarCertificadoICPBRASIL(int numeroSessao, const char* codigoDeAtivacao,
                                                   const char* certificado);
SATSIM_EXPORTA char* EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda);
SATSIM_EXPORTA char* CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                                         const char* dadosCancelamento);
// The one entry point that takes no activation code, only the session number.
SATSIM_EXPORTA char* ConsultarSAT(int numeroSessao);
SATSIM_EXPORTA char* TesteFimAFim(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda);
SATSIM_EXPORTA char* ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao);
SATSIM_EXPORTA char* ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao, int cNumeroDeSessao);
SATSIM_EXPORTA char* ConfigurarInterfaceDeRede(int numeroSessao, const char* codigoDeAtivacao,
                                               const char* dadosConfiguracao);
SATSIM_EXPORTA char* AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao, const char* CNPJvalue,
                                        const char* assinaturaCNPJs);
SATSIM_EXPORTA char* AtualizarSoftwareSAT(int numeroSessao, const char* codigoDeAtivacao);
SATSIM_EXPORTA char* ExtrairLogs(int numeroSessao, const char* codigoDeAtivacao);
SATSIM_EXPORTA char* BloquearSAT(int numeroSessao, const char* codigoDeAtivacao);
SATSIM_EXPORTA char* DesbloquearSAT(int numeroSessao, const char* codigoDeAtivacao);
SATSIM_EXPORTA char* TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao, int opcao,
                                            const char* novoCodigo, const char* confNovoCodigo);

#ifdef __cplusplus
}
#endif
