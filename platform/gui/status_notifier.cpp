/*
 * Publishes a status item on the session bus and registers it with the tray's watcher whenever one
 * is present. The private object holds the state, while an adaptor attached to a plain QObject
 * shows that state as bus properties and passes the tray's clicks to the callbacks. The setters
 * store the new value first and then emit a signal, on which a tray can read the property again.
 * Registration is asynchronous, so its outcome is known only after the event loop has delivered
 * the reply.
 */
#include "platform/gui/status_notifier.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QtEndian>

namespace {

const char kWatcherService[] = "org.kde.StatusNotifierWatcher";
const char kWatcherPath[] = "/StatusNotifierWatcher";
const char kItemPath[] = "/StatusNotifierItem";

}  // namespace

// One picture of the item as the bus carries it: width, height and the
// pixels as ARGB32 in network byte order.
struct LStatusNotifierPixmap {
  // The bytes hold width * height * 4 values, row after row without gaps; SetIcon keeps the three
  // fields in step.
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using LStatusNotifierPixmaps = QList<LStatusNotifierPixmap>;

// The bus form is a structure of string, picture list, string, string. The streaming operators fix
// that order, whatever the order of the fields here.
struct LStatusNotifierToolTip {
  QString iconName;
  LStatusNotifierPixmaps pixmaps;
  QString title;
  QString text;
};

// Property values travel as QVariant, which needs these types declared; the operators below supply
// their form on the bus.
Q_DECLARE_METATYPE(LStatusNotifierPixmap)
Q_DECLARE_METATYPE(LStatusNotifierToolTip)

QDBusArgument& operator<<(QDBusArgument& argument, const LStatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  // The order written is the order on the bus and must match the reading operator: two integers,
  // then a byte array.
  argument << pixmap.width << pixmap.height << pixmap.bytes;
  argument.endStructure();
  return argument;
}

// The item itself only sends pictures, but qDBusRegisterMetaType needs both directions to compile.
const QDBusArgument& operator>>(const QDBusArgument& argument, LStatusNotifierPixmap& pixmap) {
  argument.beginStructure();
  argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const LStatusNotifierToolTip& tip) {
  argument.beginStructure();
  argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, LStatusNotifierToolTip& tip) {
  argument.beginStructure();
  argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
  argument.endStructure();
  return argument;
}

// The item's interface on the bus; its state lives in the owner.
class LStatusNotifierAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ GetCategory)
  Q_PROPERTY(QString Id READ GetId)
  Q_PROPERTY(QString Title READ GetTitle)
  Q_PROPERTY(QString Status READ GetStatus)
  Q_PROPERTY(int WindowId READ GetWindowId)
  Q_PROPERTY(QString IconName READ GetIconName)
  Q_PROPERTY(LStatusNotifierPixmaps IconPixmap READ GetIconPixmap)
  Q_PROPERTY(LStatusNotifierToolTip ToolTip READ GetToolTip)
  Q_PROPERTY(bool ItemIsMenu READ GetItemIsMenu)

 public:
  LStatusNotifierAdaptor(QObject* holder, LStatusNotifierItemPrivate* owner)
      : QDBusAbstractAdaptor(holder), m_owner(owner) {}

  QString GetCategory() const { return QStringLiteral("ApplicationStatus"); }
  QString GetId() const;
  QString GetTitle() const;
  QString GetStatus() const { return QStringLiteral("Active"); }
  int GetWindowId() const { return 0; }
  QString GetIconName() const { return QString(); }
  LStatusNotifierPixmaps GetIconPixmap() const;
  LStatusNotifierToolTip GetToolTip() const;
  bool GetItemIsMenu() const { return false; }

 public slots:
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);
  // Takes the call and does nothing. Because the slot exists, a tray that scrolls over the item
  // gets a normal reply and not an unknown-method error.
  void Scroll(int delta, const QString& orientation) {
    (void)delta;
    (void)orientation;
  }

 signals:
  // Signals of an adaptor are relayed to the bus under its interface once the holder is
  // registered, so a plain emit is enough to tell the tray.
  void NewTitle();
  void NewIcon();
  void NewToolTip();
  void NewStatus(const QString& status);

 private:
  // Not owned. The pointer stays good because the adaptor is a child of holder, itself a member of
  // the owner.
  LStatusNotifierItemPrivate* m_owner;
};

class LStatusNotifierItemPrivate {
 public:
  LStatusNotifierItemPrivate(const std::string& id, const std::string& title,
                             LStatusNotifierItem::Callbacks callbacks)
      : id(QString::fromStdString(id)), title(QString::fromStdString(title)), callbacks(std::move(callbacks)),
        bus(QDBusConnection::sessionBus()) {
    // The types are registered before the object is, since QtDBus takes the signatures of the
    // properties from them.
    qDBusRegisterMetaType<LStatusNotifierPixmap>();
    qDBusRegisterMetaType<LStatusNotifierPixmaps>();
    qDBusRegisterMetaType<LStatusNotifierToolTip>();
    // Without a bus, adaptor stays null and valid false. The setters still store their values but
    // emit nothing.
    if (!bus.isConnected()) return;
    // Attached before the holder goes on the bus, so the object does not appear there without its
    // interface.
    adaptor = new LStatusNotifierAdaptor(&holder, this);
    if (!bus.registerObject(kItemPath, &holder)) return;
    valid = true;
    // Told of a tray that starts (or starts again) after the item was made.
    watcher.reset(new QDBusServiceWatcher(kWatcherService, bus,
                                          QDBusServiceWatcher::WatchForRegistration |
                                              QDBusServiceWatcher::WatchForUnregistration));
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceRegistered, [this] { Register(); });
    // Only the flag is cleared when the tray goes. The next serviceRegistered signal starts a new
    // registration.
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceUnregistered, [this] { registered = false; });
    // A tray that already runs sends no such signal, so it is looked for once here. Following the
    // name first means a tray starting in between is not missed.
    if (bus.interface() && bus.interface()->isServiceRegistered(kWatcherService)) Register();
  }
  ~LStatusNotifierItemPrivate() {
    // Only an object that this item did register is taken off the bus; valid is set right after
    // that succeeded.
    if (valid) bus.unregisterObject(kItemPath);
  }

  // Returns at once. registered keeps its old value until the reply arrives, and an error reply
  // sets it to false.
  void Register() {
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       "RegisterStatusNotifierItem");
    // Our unique name: the watcher finds the item at its usual path there.
    call << bus.baseService();
    // As a child of holder, a call still pending when the item is destroyed goes with it, so its
    // lambda cannot run on a dead object.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), &holder);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* done) {
      registered = !done->isError();
      done->deleteLater();
    });
  }

  QString id, title, toolTip;
  LStatusNotifierPixmaps pixmaps;
  LStatusNotifierItem::Callbacks callbacks;
  QDBusConnection bus;
  // Declared after the state and the bus connection, so it is destroyed before them and its
  // children end while those still exist.
  QObject holder;
  LStatusNotifierAdaptor* adaptor = nullptr;  // owned by holder
  std::unique_ptr<QDBusServiceWatcher> watcher;
  bool valid = false;
  bool registered = false;
};

QString LStatusNotifierAdaptor::GetId() const { return m_owner->id; }
QString LStatusNotifierAdaptor::GetTitle() const { return m_owner->title; }
LStatusNotifierPixmaps LStatusNotifierAdaptor::GetIconPixmap() const { return m_owner->pixmaps; }

LStatusNotifierToolTip LStatusNotifierAdaptor::GetToolTip() const {
  LStatusNotifierToolTip tip;
  // The title stands in until a tooltip text is set, and again if the text is set to nothing.
  tip.title = m_owner->toolTip.isEmpty() ? m_owner->title : m_owner->toolTip;
  return tip;
}

void LStatusNotifierAdaptor::Activate(int x, int y) {
  // Either callback may be left unset; calling an empty std::function would throw.
  if (m_owner->callbacks.activate) m_owner->callbacks.activate(x, y);
}

// The secondary click (the middle button) means what the main click does.
void LStatusNotifierAdaptor::SecondaryActivate(int x, int y) { Activate(x, y); }

void LStatusNotifierAdaptor::ContextMenu(int x, int y) {
  if (m_owner->callbacks.contextMenu) m_owner->callbacks.contextMenu(x, y);
}

LStatusNotifierItem::LStatusNotifierItem(const std::string& id, const std::string& title, Callbacks callbacks)
    : m_private(new LStatusNotifierItemPrivate(id, title, std::move(callbacks))) {}

LStatusNotifierItem::~LStatusNotifierItem() = default;

bool LStatusNotifierItem::IsValid() const { return m_private->valid; }
bool LStatusNotifierItem::IsRegistered() const { return m_private->registered; }

void LStatusNotifierItem::SetIcon(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  LStatusNotifierPixmap pixmap;
  pixmap.width = argb.width();
  pixmap.height = argb.height();
  // The cast comes first so that the product is computed in qsizetype and not in int. A 22 x 22
  // picture takes 1936 bytes.
  pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
  auto* out = reinterpret_cast<uint32_t*>(pixmap.bytes.data());
  for (int y = 0; y < argb.height(); ++y) {
    // Rows are fetched one by one, so the packed output does not depend on how the image lays out
    // its lines.
    const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
    // Format_ARGB32 keeps a pixel as a native 32-bit number. Opaque red, 0xFFFF0000, must leave as
    // the bytes 255, 255, 0, 0 on any machine.
    for (int x = 0; x < argb.width(); ++x) *out++ = qToBigEndian(row[x]);
  }
  // The new picture replaces the list and is in place before the signal, so a tray that reads on
  // NewIcon gets the new one.
  m_private->pixmaps = {pixmap};
  if (m_private->adaptor) emit m_private->adaptor->NewIcon();
}

void LStatusNotifierItem::SetToolTip(const std::string& text) {
  m_private->toolTip = QString::fromStdString(text);
  if (m_private->adaptor) emit m_private->adaptor->NewToolTip();
}

#include "status_notifier.moc"
