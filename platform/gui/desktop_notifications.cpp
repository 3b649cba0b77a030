/*
 * Shows a notification over the session bus and reports what the user does with it.
 * LDesktopNotifier passes its calls to a receiver object, which sends the requests and takes the
 * service's signals as Qt slots. The receiver's m_current ties the two directions together: Send
 * sets it from the reply, Remove and the slots clear it, and signals for another id are dropped.
 */
#include "platform/gui/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
// How long a call to the service may take before it counts as absent.
constexpr int kCallTimeoutMs = 3000;

}  // namespace

// Receives the service's signals (they name the notification by its id:
// only the current one's count).
class LDesktopNotifierReceiver : public QObject {
  Q_OBJECT

 public:
  explicit LDesktopNotifierReceiver(std::function<void(int)> onActivation) : m_onActivation(std::move(onActivation)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Remove(); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus the object stays usable: Send returns false and no signals arrive.
    if (!bus.isConnected()) return;
    bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, "NotificationClosed", this, SLOT(OnClosed(uint, uint)));
  }

  bool Send(const char* text, const char* title, int seconds) {
    // Comes before the bus is checked, so a Send that fails still leaves no older notification
    // tracked.
    Remove();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // No buttons: the "default" action is the click on the notification.
    const QStringList actions{QStringLiteral("default"), QString()};
    // The service matches arguments by type, hence the explicit uint and int. The uint is the id
    // to replace, 0 for none; the last value is in milliseconds, so 5 seconds go out as 5000.
    call << QStringLiteral("Movra") << uint(0) << QString() << QString::fromUtf8(title ? title : "")
         << QString::fromUtf8(text ? text : "") << actions << QVariantMap() << int(seconds * 1000);
    // Blocking keeps the event loop from running, so no slot is called before m_current holds the
    // new id.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    m_current = reply.arguments().first().toUInt();
    // A timer of our own takes the notification away even if the service does not keep the time it
    // was given.
    if (seconds > 0) m_timer.start(seconds * 1000);
    return m_current != 0;
  }

  void Remove() {
    m_timer.stop();
    if (!m_current) return;
    const uint id = m_current;
    // Cleared before the request goes out, so the closing signal that answers it no longer matches
    // and is not reported as the user's doing.
    m_current = 0;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << id;
    QDBusConnection::sessionBus().send(call);
  }

  uint32_t GetCurrentId() const { return m_current; }

 private slots:
  void OnActionInvoked(uint id, const QString& key) {
    if (!m_current || id != m_current || key != QLatin1String("default")) return;
    // Done before the callback, which may send a new notification; removing afterwards would take
    // that one away.
    Remove();
    if (m_onActivation) m_onActivation(LDesktopNotifier::kClicked);
  }
  void OnClosed(uint id, uint reason) {
    if (!m_current || id != m_current) return;
    m_timer.stop();
    m_current = 0;
    // 2: closed by the user; the others (expired, closed by a call) are
    // not the user's doing.
    if (reason == 2 && m_onActivation) m_onActivation(LDesktopNotifier::kDismissed);
  }

 private:
  std::function<void(int)> m_onActivation;
  QTimer m_timer;
  uint m_current = 0;
};

LDesktopNotifier::LDesktopNotifier(std::function<void(int type)> onActivation)
    : m_receiver(std::make_unique<LDesktopNotifierReceiver>(std::move(onActivation))) {}

// Without this a notification still showing would outlive the object that handles its clicks.
LDesktopNotifier::~LDesktopNotifier() { m_receiver->Remove(); }

bool LDesktopNotifier::Send(const char* text, const char* title, int seconds) {
  return m_receiver->Send(text, title, seconds);
}

void LDesktopNotifier::Remove() { m_receiver->Remove(); }

uint32_t LDesktopNotifier::GetCurrentId() const { return m_receiver->GetCurrentId(); }

#include "desktop_notifications.moc"
