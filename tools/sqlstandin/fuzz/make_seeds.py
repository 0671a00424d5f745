#!/usr/bin/env python3
"""Writes the seed corpus of the TDS parser fuzz target: well-formed messages of each kind."""
import os
import struct
import sys

def packet(ptype, payload, eom=True):
    return struct.pack(">BBHHBB", ptype, 1 if eom else 0, len(payload) + 8, 0, 1, 0) + payload

def ucs2(s):
    return s.encode("utf-16-le")

def prelogin():
    opts = [(0, bytes.fromhex("090000000000")), (1, b"\x02"), (4, b"\x00")]
    head = b""
    body = b""
    base = len(opts) * 5 + 1
    for t, v in opts:
        head += struct.pack(">BHH", t, base + len(body), len(v))
        body += v
    return head + b"\xff" + body

def login7(version):
    fields = ["host", "sa", None, "app", "server", "", "ODBC", "us_english", "kxSQL"]
    fixed = 94
    data = b""
    offsets = b""
    for f in fields:
        if f is None:
            pw = bytes(((((b << 4) | (b >> 4)) & 0xFF) ^ 0xA5) for b in ucs2("secret"))
            offsets += struct.pack("<HH", fixed + len(data), 6)
            data += pw
        else:
            offsets += struct.pack("<HH", fixed + len(data), len(f))
            data += ucs2(f)
    offsets += b"\x00" * 6 + struct.pack("<HHHHHHI", 0, 0, 0, 0, 0, 0, 0)
    head = struct.pack("<IIIIII", fixed + len(data), version, 4096, 7, 1234, 0) + bytes([0xE0, 0x03, 0, 0]) + struct.pack("<iI", 0, 0x409)
    return head + offsets + data

def batch(sql, v72):
    headers = struct.pack("<IIHQI", 22, 18, 2, 0, 1) if v72 else b""
    return headers + ucs2(sql)

def rpc(v72):
    headers = struct.pack("<IIHQI", 22, 18, 2, 0, 1) if v72 else b""
    stmt = ucs2("SELECT * FROM [SysData] WHERE [Class] = @P1 AND ID > @P2")
    decl = ucs2("@P1 nvarchar(10),@P2 int")
    body = struct.pack("<HHH", 0xFFFF, 10, 0)
    body += b"\x00\x00" + b"\xe7" + struct.pack("<H", 8000) + b"\x09\x04\xd0\x00\x34" + struct.pack("<H", len(stmt)) + stmt
    body += b"\x00\x00" + b"\xe7" + struct.pack("<H", 8000) + b"\x09\x04\xd0\x00\x34" + struct.pack("<H", len(decl)) + decl
    p1 = ucs2("GLOBAL")
    body += bytes([3]) + ucs2("@P1") + b"\x00" + b"\xe7" + struct.pack("<H", 20) + b"\x09\x04\xd0\x00\x34" + struct.pack("<H", len(p1)) + p1
    body += bytes([3]) + ucs2("@P2") + b"\x00" + b"\x26\x04\x04" + struct.pack("<i", 5)
    return headers + body

def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "prelogin_login_74": b"\x01" + packet(0x12, prelogin()) + packet(0x10, login7(0x74000004)),
        "login_71": b"\x00" + packet(0x10, login7(0x71000001)),
        "batch_74": b"\x01" + packet(0x01, batch("USE kxSQL SELECT TOP 5 ProductVersion = SERVERPROPERTY('productversion'), "
                                              "[a] + N'x' FROM [kxSQL_Temp].[dbo].[INVOICES] WHERE [DATE] < '20240101'", True)),
        "batch_71_split": b"\x00" + packet(0x01, batch("DELETE FROM t WHERE ", False), eom=False)
                           + packet(0x01, batch("[DATE] < '20240101'; BACKUP DATABASE x TO DISK='/tmp/x.bak' WITH FORMAT", False)),
        "batch_74_everyday": b"\x01" + packet(0x01, batch(
            "WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT i, ROW_NUMBER() OVER "
            "(ORDER BY i DESC), SUM(i) OVER (ORDER BY i ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING), "
            "STRING_AGG(CONCAT_WS('-', i, NULL), ',') WITHIN GROUP (ORDER BY i) OVER () FROM n "
            "CROSS APPLY STRING_SPLIT('a,b', ',') s OPTION (MAXRECURSION 3); SELECT CHOOSE(2, 1, 2), "
            "FORMAT(1234.5, 'N2', 'de-DE'), * FROM (VALUES (1, 'x')) AS v(a, b) ORDER BY a OFFSET 0 ROWS", True)),
        "batch_74_merge_apply": b"\x01" + packet(0x01, batch(
            "CREATE TABLE #s (id int IDENTITY(1,1), c varchar(5), q int); MERGE #s AS t USING (VALUES ('a', 1)) "
            "AS s (c, q) ON t.c = s.c WHEN MATCHED THEN UPDATE SET q = s.q WHEN NOT MATCHED THEN INSERT (c, q) "
            "VALUES (s.c, s.q) OUTPUT $action, inserted.*; SELECT * FROM #s CROSS APPLY (SELECT TOP (1) q "
            "FROM #s x WHERE x.id = #s.id ORDER BY q) a CROSS APPLY (VALUES (c), (NULL)) v (w) "
            "SELECT * FROM #s PIVOT (MAX(q) FOR c IN ([a], [b])) p; SELECT SUM(q), TRY_PARSE('1,5' AS float "
            "USING 'de-DE') FROM #s", True)),
        "rpc_74": b"\x01" + packet(0x03, rpc(True)),
        "attention": b"\x01" + packet(0x06, b""),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))
