#include "gui/browser_setup.h"

#include "platform/certificate_check.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QSslCertificate>
#include <QStringList>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

#include <filesystem>

#include <unistd.h>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kRulesFlag = "--host-resolver-rules=";

// The extra authorities of the hosts file, trusted by every browser page of the run. Set
// once before the first page, like the Chromium flags it goes with.
std::filesystem::path& extra_ca_file() {
  static std::filesystem::path file;
  return file;
}

// "HOST:PORT:ADDRESS:PORT" split at the colons outside brackets (IPv6 addresses).
std::vector<std::string> connect_to_fields(const std::string& entry) {
  std::vector<std::string> fields(1);
  bool bracket = false;
  for (const char c : entry) {
    if (c == '[') bracket = true;
    if (c == ']') bracket = false;
    if (c == ':' && !bracket) {
      fields.emplace_back();
      continue;
    }
    fields.back() += c;
  }
  return fields;
}

bool plain_field(const std::string& field) {
  for (const char c : field) {
    if (c == ' ' || c == ',' || c == '"' || c == '\t') return false;
  }
  return true;
}

}  // namespace

QString browser_host_resolver_rules(const std::vector<std::string>& connect_to) {
  QStringList rules;
  for (const std::string& entry : connect_to) {
    const std::vector<std::string> fields = connect_to_fields(entry);
    if (fields.size() != 4) continue;
    const std::string& host = fields[0];
    const std::string& port = fields[1];
    // No address keeps the host and changes the port only; without a host, there is
    // nothing to name.
    const std::string& address = fields[2].empty() ? host : fields[2];
    const std::string& to_port = fields[3];
    if (address.empty()) continue;
    bool plain = true;
    for (const std::string& field : fields) plain = plain && plain_field(field);
    if (!plain) continue;
    std::string pattern = host.empty() ? "*" : host;
    if (!port.empty()) pattern += ":" + port;
    std::string replacement = address;
    if (!to_port.empty()) replacement += ":" + to_port;
    rules.append(QString::fromStdString("MAP " + pattern + " " + replacement));
  }
  return rules.join(QLatin1Char(','));
}

void browser_environment_prepare(const platform::Hosts& hosts) {
  // The browser shares the windows' GL contexts; Qt takes that only before the application.
  if (QCoreApplication::instance() == nullptr) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const bool root = ::geteuid() == 0;
  if (root && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  QList<QByteArray> wanted = {"--disable-gpu", "--disable-background-networking", "--disable-component-update",
                              "--disable-sync", "--no-first-run"};
  if (root) wanted.append("--no-sandbox");
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
  const QList<QByteArray> present = flags.split(' ');
  for (const QByteArray& flag : wanted) {
    if (present.contains(flag)) continue;
    if (!flags.isEmpty()) flags += ' ';
    flags += flag;
  }
  // The rules hold spaces: WebEngine reads a quoted flag as one.
  const QString rules = browser_host_resolver_rules(hosts.connect_to());
  if (!rules.isEmpty() && !flags.contains(QByteArray(kRulesFlag.data(), static_cast<qsizetype>(kRulesFlag.size())))) {
    if (!flags.isEmpty()) flags += ' ';
    flags += '"' + QByteArray(kRulesFlag.data(), static_cast<qsizetype>(kRulesFlag.size())) + rules.toUtf8() + '"';
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  extra_ca_file() = hosts.ca_file();
}

QWebEnginePage* browser_page_make(QWebEngineProfile* profile, QObject* parent) {
  auto* page = new QWebEnginePage(profile, parent);
  QObject::connect(page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError& error) {
    QWebEngineCertificateError decision = error;
    std::vector<std::string> chain;
    for (const QSslCertificate& certificate : error.certificateChain()) {
      const QByteArray der = certificate.toDer();
      chain.emplace_back(der.constData(), static_cast<std::size_t>(der.size()));
    }
    // Only a chain the browser could not place is worth a second look: an expired or
    // revoked certificate of a known authority stays refused.
    const bool unknown_authority = error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid;
    if (unknown_authority && error.isOverridable() &&
        platform::certificate_chain_trusted(chain, error.url().host().toStdString(), extra_ca_file())) {
      decision.acceptCertificate();
    } else {
      decision.rejectCertificate();
    }
  });
  return page;
}

}  // namespace tavrilo::gui
