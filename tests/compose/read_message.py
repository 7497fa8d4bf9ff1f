# Python's reading of a message, for the MIME writer's tests: the address headers as (name, address)
# pairs, other headers decoded, every part with its type, file name and decoded bytes, and every defect.
import sys, json, base64, email
from email import policy
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=policy.default)
out = {'keys': msg.keys(), 'defects': []}
for name in ('from', 'to', 'cc', 'bcc'):
    value = msg[name]
    out[name] = None if value is None else [[a.display_name, a.addr_spec] for a in value.addresses]
for name in ('subject', 'message-id', 'in-reply-to', 'references', 'date'):
    value = msg[name]
    out[name] = None if value is None else str(value)
for name, value in msg.items():
    out['defects'] += [type(d).__name__ for d in getattr(value, 'defects', ())]
parts = []
for part in msg.walk():
    out['defects'] += [type(d).__name__ for d in part.defects]
    if part.is_multipart():
        parts.append({'type': part.get_content_type()})
        continue
    parts.append({'type': part.get_content_type(), 'filename': part.get_filename(),
                  'disposition': part.get_content_disposition(),
                  'data': base64.b64encode(part.get_payload(decode=True)).decode()})
out['parts'] = parts
print(json.dumps(out))
