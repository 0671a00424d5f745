#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets in tests/fuzz (corpus/<target>/): small well-formed
inputs of each reader, made with Python's standard library and Debian's 7zz and gcc. The files are
kept in the repository; run this again only to change them."""
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
XML_HEAD = '<?xml version="1.0" encoding="windows-1252" standalone="no"?>\r\n'


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def connection_strings():
    for name, text in [
        ("product", "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=orvo;"
                    "Initial Catalog=kxSQL;Data Source=(local)"),
        ("quoted", "Provider=SQLOLEDB;Password=\"a;b\"\"c\";User ID='o''rvo';Data Source=host,1433;"
                   "Connect Timeout=15"),
        ("instance", "Data Source=.\\SQLEXPRESS;Integrated Security=SSPI;Initial Catalog=kx==SQL"),
        ("braces", "Data Source=tcp:127.0.0.1,14330;PWD={x}=y};UID=sa;Initial Catalog=kxSQL"),
    ]:
        write("connection_string", name, text)


def registry_files():
    orvo = "[HKEY_LOCAL_MACHINE\\Software\\Medlow\\Orvo]\r\n"
    write("registry_file", "regedit4",
          "REGEDIT4\r\n\r\n" + orvo +
          "\"MSDE-ConnectionString\"=\"Provider=SQLOLEDB.1;Password=p\\\"q;Data Source=(local)\"\r\n"
          "\"Path\"=\"C:\\\\Orvo\"\r\n")
    text = ("Windows Registry Editor Version 5.00\r\n\r\n" + orvo +
            "\"Count\"=dword:0000002a\r\n\"Expand\"=hex(2):25,00,50,00,00,00\r\n"
            "\"Blob\"=hex:01,02,\\\r\n  03\r\n\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
            "@=\"default\"\r\n[-HKEY_LOCAL_MACHINE\\Software\\Old]\r\n")
    write("registry_file", "version5", b"\xff\xfe" + text.encode("utf-16-le"))


STREETS = (XML_HEAD +
           "<StreetsDatastore>\r\n  <GridRefList>\r\n    <GridRef>\r\n      <ID>1</ID>\r\n"
           "      <GridRef>A&apos;1 &amp; &#xC6;</GridRef>\r\n      <Deliver>True</Deliver>\r\n"
           "      <TravelTime>0.00347222222222222</TravelTime>\r\n      <DelivChg>12.5</DelivChg>\r\n"
           "    </GridRef>\r\n  </GridRefList>\r\n  <SuburbList>\r\n    <Suburb>\r\n      <ID>3</ID>\r\n"
           "      <SUBURB>Hill</SUBURB>\r\n      <POSTCODE>4000</POSTCODE>\r\n    </Suburb>\r\n"
           "  </SuburbList>\r\n  <StreetNamesList/>\r\n  <StreetsLists/>\r\n  <CustomerList/>\r\n"
           "</StreetsDatastore>\r\n")

SETTINGS = (XML_HEAD +
            "<UploaderSettings>\r\n  <DoUseExistingBackup>True</DoUseExistingBackup>\r\n"
            "  <BackupFile>/backup/Orvo &amp; Co.bak</BackupFile>\r\n"
            "  <WorkingFolder>C:\\MSSQL7\\Temp</WorkingFolder>\r\n  <DoPurgeBackup>True</DoPurgeBackup>\r\n"
            "  <PurgeDate>45186</PurgeDate>\r\n  <DoSchedulePurge>True</DoSchedulePurge>\r\n"
            "  <ScheduleDateTime>45367.0732638889</ScheduleDateTime>\r\n"
            "  <DoEmailNotifications>True</DoEmailNotifications>\r\n"
            "  <EmailAddresses>a@example.com;b@example.com</EmailAddresses>\r\n"
            "  <WasUploading>True</WasUploading>\r\n  <UploadingFile>x.zip</UploadingFile>\r\n"
            "</UploaderSettings>\r\n")


def xml_documents():
    write("mapping_xml", "streets", STREETS)
    write("mapping_xml", "utf16", ('<?xml version="1.0" encoding="UTF-16"?><a><b>x &#x20AC;</b><c/></a>')
          .encode("utf-16"))
    write("mapping_xml", "cdata", '<?xml version="1.0" encoding="utf-8"?><a>\n <b><![CDATA[<x>]]></b>\n'
          ' <!-- note --><c d="1">t</c></a>')
    write("backupcourier_settings", "settings", SETTINGS)
    write("backupcourier_settings", "empty", XML_HEAD + "<UploaderSettings/>\r\n")
    write("streets_data", "streets", STREETS)


def analysis_definitions():
    # The first byte says what follows: 1 the gzip stream, 2 the XML document.
    source = os.path.join(HERE, "..", "..", "src", "plugins", "healthcheck", "definitions")
    for i, name in enumerate(sorted(os.listdir(source))[:3]):
        with open(os.path.join(source, name), "rb") as f:
            xml = f.read()
        write("analysis_definition", "xml_%d" % i, b"\x02" + xml)
        write("analysis_definition", "gzip_%d" % i, b"\x01" + gzip.compress(xml, mtime=0))


def trace_files():
    def record(event, values):
        payload = struct.pack("<HH", event, len(values))
        for column, kind, value in values:
            payload += struct.pack("<HB", column, kind)
            if kind == 1:
                payload += struct.pack("<q", value)
            else:
                data = value if isinstance(value, bytes) else value.encode("utf-8")
                payload += struct.pack("<I", len(data)) + data
        return b"REC1" + struct.pack("<I", len(payload)) + payload + b"END1"

    header = b"SQLSTANDIN-TRACE" + struct.pack("<II", 1, 24)
    rows = [
        record(12, [(1, 2, "SELECT 1\r\n-- two lines"), (10, 2, "ToolDeck"), (14, 3, "2026-12-17T08:00:01.250"),
                    (35, 2, "kxSQL"), (12, 1, 53), (13, 1, 4)]),
        record(12, [(1, 2, "EXEC sp_who\u2028x"), (10, 2, "Query\nWindow"), (35, 2, "master"),
                    (2, 4, b"\x01\x02")]),
    ]
    write("trace_rows", "two_rows", header + b"".join(rows))
    write("trace_rows", "cut_short", header + rows[0] + rows[1][:20])
    write("trace_rows", "header_only", header)


def tsql_batches():
    for name, text in [
        ("select", "SELECT TOP (5) c.[Name], COUNT(*) AS n FROM dbo.Customer AS c JOIN Street s ON "
                   "s.ID = c.StreetID WHERE c.Name LIKE N'A%' GROUP BY c.Name HAVING COUNT(*) > 1 ORDER BY 2 DESC;"),
        ("control", "DECLARE @i int = 0, @s nvarchar(20);\nWHILE @i < 3 BEGIN SET @i += 1; IF @i = 2 CONTINUE; "
                    "PRINT CONVERT(varchar(10), @i) END\nBEGIN TRY RAISERROR('x %d', 16, 1, 5) END TRY "
                    "BEGIN CATCH SELECT ERROR_NUMBER(), ERROR_MESSAGE() END CATCH"),
        ("admin", "BACKUP DATABASE [kxSQL] TO DISK = N'/tmp/k.bak' WITH INIT, STATS = 10;\n"
                  "RESTORE FILELISTONLY FROM DISK = '/tmp/k.bak'; DBCC CHECKDB (kxSQL) WITH NO_INFOMSGS"),
        ("ddl", "CREATE TABLE #t (id int IDENTITY(1,1) PRIMARY KEY, v decimal(18,4) NULL, "
                "d datetime DEFAULT GETDATE());\nINSERT INTO #t (v) OUTPUT inserted.id VALUES (1.5), (NULL);\n"
                "WITH c AS (SELECT v, ROW_NUMBER() OVER (ORDER BY id) r FROM #t) DELETE FROM c WHERE r > 1;"),
        ("dynamic", "EXEC sp_executesql N'SELECT @p + 1', N'@p int', @p = 41; EXEC('SELECT ''it''''s''')"),
        ("values_window", "SELECT t.g, SUM(t.v) OVER (PARTITION BY t.g ORDER BY t.v ROWS BETWEEN 1 PRECEDING AND "
                          "CURRENT ROW), LAG(t.v, 1, 0) OVER (ORDER BY t.v), CHOOSE(2, 'a', 'b'), "
                          "CONCAT_WS(',', t.g, NULL), FORMAT(t.v, 'N2', 'de-DE') FROM (VALUES ('a', 1), ('b', 2)) "
                          "AS t(g, v) ORDER BY t.v OFFSET 1 ROWS FETCH NEXT 5 ROWS ONLY"),
        ("recursive", "WITH n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT i, "
                      "STRING_AGG(CAST(i AS varchar(5)), '-') WITHIN GROUP (ORDER BY i DESC) FROM n GROUP BY i "
                      "OPTION (MAXRECURSION 10);\nSELECT s.value FROM t CROSS APPLY STRING_SPLIT(t.tags, ',') s "
                      "OUTER APPLY STRING_SPLIT(s.value, ' ') x"),
        ("merge", "MERGE INTO dbo.Stock WITH (HOLDLOCK) AS t USING (VALUES ('A', 1)) AS s (code, qty) "
                  "ON t.code = s.code WHEN MATCHED AND s.qty = 0 THEN DELETE WHEN MATCHED THEN UPDATE SET "
                  "qty += s.qty WHEN NOT MATCHED BY TARGET THEN INSERT (code, qty) VALUES (s.code, DEFAULT) "
                  "WHEN NOT MATCHED BY SOURCE THEN DELETE OUTPUT $action, inserted.*, deleted.qty INTO @log;"),
        ("apply_pivot", "SELECT c.Name, a.d, v.k, p.[1], u.q FROM Customer c CROSS APPLY (SELECT TOP (1) x.d "
                        "FROM Sale x WHERE x.c = c.ID ORDER BY x.d DESC) AS a OUTER APPLY (VALUES ('a', c.A), "
                        "('b', c.B)) AS v (k, n) JOIN (SELECT g, m, amt FROM s) AS src PIVOT (SUM(amt) FOR m IN "
                        "([1], [2])) AS p ON p.g = c.ID JOIN q UNPIVOT (val FOR q IN (q1, q2)) AS u ON u.id = c.ID"),
        ("parse", "SELECT PARSE('1.234,5' AS decimal(9,2) USING 'de-DE'), TRY_PARSE(N'Monday, 13 December 2010' "
                  "AS datetime2), PARSE(@v AS money USING @culture)"),
    ]:
        write("tsql_parser", name, text)


def seven_zip_archives():
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.makedirs(os.path.join(src, "sub"))
        with open(os.path.join(src, "BlankDB.mdf"), "wb") as f:
            f.write(b"SQLite format 3\0" + bytes(200))
        with open(os.path.join(src, "sub", "BlankDB_log.ldf"), "wb") as f:
            f.write(b"log")
        for name, args in [("bzip2", ["-m0=bzip2"]), ("deflate", ["-m0=deflate"]), ("copy_only", ["-mx=0"]), ("lzma2", ["-m0=lzma2", "-mx=9"])]:
            out = os.path.join(tmp, name + ".7z")
            subprocess.run(["7zz", "a", "-bd", "-y", *args, out, "BlankDB.mdf", "sub"], cwd=src, check=True,
                           stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                write("seven_zip", name, f.read())


def export_reader_library():
    with tempfile.TemporaryDirectory() as tmp:
        c = os.path.join(tmp, "p.c")
        so = os.path.join(tmp, "p.so")
        with open(c, "w") as f:
            f.write("void *GetPlugin(void) { return 0; }\nint Other = 1;\n")
        subprocess.run(["gcc", "-shared", "-fPIC", "-nostdlib", "-Os", "-s", "-Wl,--hash-style=gnu",
                        "-Wl,-z,norelro", "-Wl,--build-id=none", "-o", so, c], check=True)
        with open(so, "rb") as f:
            write("export_reader", "get_plugin.so", f.read())


def pe_version(fixture):
    if fixture:
        shutil.copyfile(fixture, os.path.join(HERE, "corpus", "pe_version", "Quarvane.exe"))


if __name__ == "__main__":
    connection_strings()
    registry_files()
    xml_documents()
    analysis_definitions()
    trace_files()
    tsql_batches()
    seven_zip_archives()
    export_reader_library()
    os.makedirs(os.path.join(HERE, "corpus", "pe_version"), exist_ok=True)
    pe_version(sys.argv[1] if len(sys.argv) > 1 else None)
