#!/usr/bin/env python3
"""The mail side of the random-input run, over IMAP to the loopback servers.

  monkey-mail.py seed HOST PORT USER PASSWORD N
      fills the user's Inbox and two folders with N varied messages: plain and HTML, attachments,
      inline images, threads, non-ASCII headers and bodies, names and subjects that look like markup,
      long and empty subjects, unknown charsets. Deterministic.
  monkey-mail.py churn SEED SECONDS DOVECOT_DIR HOST:PORT:USER:PASSWORD [HOST:PORT:USER:PASSWORD...]
      for SECONDS, every second or so, changes one account's mail as another client would: appends,
      flag changes, expunges, moves between folders, and (Dovecot, through doveadm) drops every link
      of the user. Seeded by SEED; what the server answers and when varies from run to run.
Standard library only."""
import email.utils, imaplib, random, subprocess, sys, time
from email.message import EmailMessage
from email.headerregistry import Address

FOLDERS = ("INBOX", "Projects", "Receipts")
NAMES = ("Ann Example", "Zoë Ünïcødé", "田中 太郎", "<b>Eve</b> & Co", "\"Quoted, Name\"", "Mallory <script>",
         "محمد", "Bob", "Ὀδυσσεύς", "a < b and c > d")
SUBJECTS = ("Meeting notes", "Invoice attached", "Ünïcødé subject — with dash", "日本語の件名",
            "<h1>Big</h1> <a href='https://evil.example'>link</a>", "", "Re: Re: Fwd: plans", "x" * 400,
            "Emoji 🙂🎉 and ZWJ 👩‍👩‍👧", "a < b and c > d", "Tab\there", "Weekly report")
PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082")


def message(rnd, n, user):
    m = EmailMessage()
    name = rnd.choice(NAMES)
    m["From"] = email.utils.formataddr((name, "sender%d@example.org" % rnd.randrange(40)))
    m["To"] = user + "@localhost"
    if rnd.random() < 0.3:
        m["Cc"] = "Carol <carol@localhost>, dave@localhost"
    m["Subject"] = "%s %d" % (rnd.choice(SUBJECTS), n)
    m["Date"] = email.utils.formatdate(time.time() - rnd.randrange(0, 400 * 86400), localtime=False)
    m["Message-ID"] = "<monkey%d.%d@example.org>" % (n, rnd.randrange(10 ** 9))
    if rnd.random() < 0.2:
        m["In-Reply-To"] = m["References"] = "<monkey%d.0@example.org>" % rnd.randrange(max(n, 1))
    if rnd.random() < 0.1:
        m["List-Unsubscribe"] = "<mailto:leave@list.example>, <https://list.example/leave>"
    text = "Message %d.\n\n%s\n" % (n, " ".join(rnd.choice(("word", "Ünïcødé", "日本", "<tag>", "&amp;", "line\n"))
                                              for _ in range(rnd.randrange(5, 400))))
    kind = rnd.randrange(6)
    m.set_content(text)
    if kind in (1, 2, 3):
        html = ("<html><head><meta http-equiv=\"refresh\" content=\"1\"><style>p{color:red}</style></head><body>"
                "<h1>Issue %d</h1><p>%s</p><table><tr><td>cell</td></tr></table>"
                "<img src=\"https://tracker.example/pixel.png\"><a href=\"https://example.org/%d\">a link</a>"
                "<iframe srcdoc=\"&lt;meta http-equiv=refresh content=0&gt;\"></iframe>"
                "<form action=\"https://evil.example\"><input name=q></form></body></html>") % (n, text[:200], n)
        m.add_alternative(html, subtype="html")
        if kind == 2:
            m.get_payload()[1].add_related(PNG, maintype="image", subtype="png", cid="<img%d@monkey>" % n,
                                           disposition="inline", filename="inline.png")
    if kind in (3, 4):
        for k in range(rnd.randrange(1, 4)):
            m.add_attachment(b"%PDF-1.4 not really " + bytes(rnd.randrange(256) for _ in range(200)),
                             maintype="application", subtype="pdf",
                             filename=rnd.choice(("invoice %d.pdf", "ünïcødé-%d.pdf", "../../evil%d.pdf",
                                                  "<b>x</b>%d.pdf")) % k)
    if kind == 5:
        m.add_attachment(PNG, maintype="image", subtype="png", filename="picture.png")
        m.add_attachment("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:m%d\nSUMMARY:Party\n"
                         "DTSTART:20270101T100000Z\nDTEND:20270101T110000Z\nEND:VEVENT\nEND:VCALENDAR\n" % n,
                         subtype="calendar", filename="invite.ics")
    data = m.as_bytes().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    if rnd.random() < 0.05:
        data = data.replace(b"charset=\"utf-8\"", b"charset=\"x-unknown-8\"", 1)
    return data


def flags(rnd):
    return "(%s)" % " ".join(f for f in ("\\Seen", "\\Flagged", "$MailFlagBit0", "\\Answered") if rnd.random() < 0.3)


def seed(host, port, user, password, n):
    rnd = random.Random(user + str(n))
    c = imaplib.IMAP4(host, int(port))
    c.login(user, password)
    batches = {folder: [] for folder in FOLDERS}
    for i in range(int(n)):
        batches[FOLDERS[0] if i % 5 else rnd.choice(FOLDERS[1:])].append((flags(rnd), message(rnd, i, user)))
    for folder, batch in batches.items():
        if folder != "INBOX":
            c.create(folder)
        # One MULTIAPPEND (RFC 3502) with non-synchronising literals (RFC 7888) per folder: one round
        # trip and one commit on the server instead of one per message.
        command = b"S1 APPEND " + folder.encode()
        for flag_list, data in batch:
            command += b" " + flag_list.encode() + b" {%d+}\r\n" % len(data) + data
        c.send(command + b"\r\n")
        while True:
            line = c.readline()
            if line.startswith(b"S1 "):
                if not line.startswith(b"S1 OK"):
                    sys.exit("APPEND to %s failed: %s" % (folder, line.decode(errors="replace")))
                break
    c.logout()


class Account:
    def __init__(self, spec):
        self.host, self.port, self.user, self.password = spec.split(":")
        self.link = None

    def connection(self):
        if self.link is None:
            self.link = imaplib.IMAP4(self.host, int(self.port))
            self.link.login(self.user, self.password)
        return self.link

    def drop(self):
        try:
            self.link.shutdown()
        except Exception:
            pass
        self.link = None


def uids(c, folder):
    typ, data = c.select('"%s"' % folder)
    if typ != "OK":
        return []
    typ, data = c.uid("SEARCH", None, "ALL")
    return data[0].split() if typ == "OK" and data and data[0] else []


def churn(seed_text, seconds, dovecot_dir, specs):
    rnd = random.Random(int(seed_text))
    accounts = [Account(s) for s in specs]
    deadline = time.time() + float(seconds)
    counts = {}
    n = 100000
    while time.time() < deadline:
        time.sleep(rnd.uniform(0.3, 2.5))
        account = rnd.choice(accounts)
        roll = rnd.random()
        kind = ("append" if roll < 0.35 else "flags" if roll < 0.65 else "expunge" if roll < 0.78
                else "move" if roll < 0.88 else "drop")
        try:
            c = account.connection()
            folder = rnd.choice(FOLDERS)
            if kind == "append":
                n += 1
                c.append(folder, flags(rnd), None, message(rnd, n, account.user))
            elif kind == "flags":
                found = uids(c, folder)
                if found:
                    chosen = b",".join(rnd.sample(found, min(len(found), rnd.randrange(1, 6))))
                    c.uid("STORE", chosen, rnd.choice(("+FLAGS", "-FLAGS")),
                          rnd.choice(("(\\Seen)", "(\\Flagged)", "($MailFlagBit1)", "(\\Seen \\Flagged)")))
            elif kind == "expunge":
                found = uids(c, folder)
                if len(found) > 20:
                    chosen = b",".join(rnd.sample(found, rnd.randrange(1, 4)))
                    c.uid("STORE", chosen, "+FLAGS", "(\\Deleted)")
                    c.expunge()
            elif kind == "move":
                found = uids(c, folder)
                other = rnd.choice([f for f in FOLDERS if f != folder])
                if len(found) > 20:
                    c.uid("MOVE", rnd.choice(found), '"%s"' % other)
            elif account.port == "10143":
                # Every link of the user, the program's own too, dropped by the server.
                subprocess.run(["doveadm", "-c", dovecot_dir + "/dovecot.conf", "kick", account.user],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
                account.drop()
            else:
                account.drop()
            counts[kind] = counts.get(kind, 0) + 1
        except Exception as error:  # a link the server dropped: open a new one next time
            counts["failed"] = counts.get("failed", 0) + 1
            account.drop()
    print("monkey: server side: " + ", ".join("%d %s" % (v, k) for k, v in sorted(counts.items())), flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "seed":
        seed(*sys.argv[2:7])
    elif sys.argv[1] == "churn":
        churn(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
    else:
        sys.exit(__doc__)
