using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.Serialization;
using System.Text;
using System.Threading;
using VelmoEngine;

namespace VelmoEngineTests
{
    static class WWWTests
    {
        // Header names upper-case with the current culture's rules: the tests
        // fix it to the invariant one.
        static void InvariantCulture()
        {
            Thread.CurrentThread.CurrentCulture = System.Globalization.CultureInfo.InvariantCulture;
        }

        static WWW Finished(WWW www)
        {
            for (int i = 0; i < 5000 && !www.isDone; ++i)
                Thread.Sleep(1);
            Assert.IsTrue(www.isDone, "the request finishes");
            return www;
        }

        [Test]
        static void ResponseHeaderTextsParse()
        {
            InvariantCulture();
            Dictionary<string, string> headers = WWW.ParseResponseHeaders(
                "Status: HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\nName: \r\nNo colon here\r\nBad:colon\n" +
                "Set-Cookie: a=1\rSet-Cookie: b=2");
            string[][] expected = {
                new[] {"STATUS", "HTTP/1.1 200 OK"},
                new[] {"CONTENT-TYPE", "text/html; charset=ISO-8859-1"},
                new[] {"NAME", ""},
                new[] {"SET-COOKIE", "b=2"},
            };
            Assert.AreEqual(expected.Length, headers.Count, "entries (lines without \": \" skipped)");
            foreach (string[] entry in expected)
                Assert.AreEqual(entry[1], headers[entry[0]], entry[0]);

            Dictionary<string, string> bare = WWW.ParseResponseHeaders("HTTP/1.1 404 Not Found\nHTTP/1.1: late");
            Assert.AreEqual("HTTP/1.1 404 Not Found", bare["STATUS"], "a bare first status line");
            Assert.AreEqual("late", bare["HTTP/1.1"], "only the first line is a status line");
            Expect.Raises<ArgumentException>(() => WWW.ParseResponseHeaders(null), null, "null text");
        }

        [Test]
        static void TheCharsetOfTheContentTypeChoosesTheEncoding()
        {
            string[][] cases = {
                new[] {null, "utf-8"},
                new[] {"text/html", "utf-8"},
                new[] {"text/html; charset=ISO-8859-1", "iso-8859-1"},
                new[] {"text/plain; charset=\"ISO-8859-1\"; x=y", "iso-8859-1"},
                new[] {"text/plain; Charset = 'windows-1252' ", "windows-1252"},
                new[] {"text/plain; charset=\"utf-8\"; format=flowed", "utf-8"},
                new[] {"text/plain; charset", "utf-8"},
                new[] {"text/plain; charset=klingon", "utf-8"},
            };
            foreach (string[] c in cases)
            {
                Dictionary<string, string> headers = new Dictionary<string, string>();
                if (c[0] != null)
                    headers["CONTENT-TYPE"] = c[0];
                Assert.AreEqual(Encoding.GetEncoding(c[1]).CodePage, WWW.ChooseTextEncoding(headers).CodePage, c[0] ?? "no content type");
            }
        }

        [Test]
        static void ResponsesFromTheServerDecodeByTheirCharset()
        {
            InvariantCulture();
            string[][] cases = {
                new[] {"/latin1", "caf\u00e9"},
                new[] {"/quoted", "\u00e0 la"},
                new[] {"/windows", "\u20ac 5"},
            };
            foreach (string[] c in cases)
            {
                using (WWW www = Finished(new WWW(PlatformNative.ServerUrl(c[0]))))
                {
                    Assert.AreEqual(null, www.error, c[0] + ": error");
                    Assert.AreEqual(c[1], www.text, c[0] + ": text");
                    Assert.IsTrue(www.responseHeaders["STATUS"].StartsWith("HTTP/1.1 200"), c[0] + ": status");
                }
            }
            using (WWW cookies = Finished(new WWW(PlatformNative.ServerUrl("/cookies"))))
                Assert.AreEqual("b=2", cookies.responseHeaders["SET-COOKIE"], "the second Set-Cookie wins");
        }

        [Test]
        static void TextAndHeadersWaitForTheEndAndDisposedRequestsRaise()
        {
            WWW www = new WWW(PlatformNative.ServerUrl("/held"));
            Expect.Raises<VelmoException>(() => { string t = www.text; }, null, "text before done");
            Expect.Raises<VelmoException>(() => { var h = www.responseHeaders; }, null, "headers before done");
            Assert.AreEqual(0, www.bytes.Length, "no bytes while running");
            PlatformNative.ReleaseHeldRequest();
            Assert.AreEqual("held", Finished(www).text, "the request went on");
            www.Dispose();
            const string disposed = "WWW class has already been disposed.";
            Expect.Raises<NullReferenceException>(() => { bool d = www.isDone; }, disposed, "isDone");
            Expect.Raises<NullReferenceException>(() => { byte[] b = www.bytes; }, disposed, "bytes");
            Expect.Raises<NullReferenceException>(() => { string e = www.error; }, disposed, "error");
            Expect.Raises<NullReferenceException>(() => { string h = www.responseHeadersString; }, disposed, "headers");
            www.Dispose();
        }

        [Test]
        static void HeaderListsGoPairwiseAndLineBreaksAreRefused()
        {
            WWW www = (WWW)FormatterServices.GetUninitializedObject(typeof(WWW));
            MethodInfo init = typeof(WWW).GetMethod("InitWWW", BindingFlags.NonPublic | BindingFlags.Instance);
            init.Invoke(www, new object[] {PlatformNative.ServerUrl("/echo"), null, new string[] {"X-One", "1", "X-Two"}});
            Finished(www).Dispose();
            Assert.AreEqual("1", PlatformNative.LastRequestHeader("X-One"), "the pair");
            Assert.AreEqual(null, PlatformNative.LastRequestHeader("X-Two"), "the odd last entry");

            int before = PlatformNative.RequestCount();
            string[][] injections = {new[] {"X-A", "1\r\nX-Evil: 1"}, new[] {"X-B\nX-Evil", "1"}};
            foreach (string[] header in injections)
            {
                Dictionary<string, string> headers = new Dictionary<string, string>();
                headers[header[0]] = header[1];
                ArgumentException e = Expect.Raises<ArgumentException>(
                    () => new WWW(PlatformNative.ServerUrl("/echo"), new byte[] {1}, headers), null, "line break");
                Assert.IsTrue(e.Message.Contains("X-Evil"), "the message names the text: " + e.Message);
            }
            Assert.AreEqual(before, PlatformNative.RequestCount(), "nothing was sent");
        }

        [Test]
        static void FormsPostUrlEncodedOrMultipart()
        {
            WWWPostForm form = new WWWPostForm();
            form.AddField("name", "Mia \u00c4&");
            form.AddField("chair", "2");
            Assert.AreEqual("application/x-www-form-urlencoded", form.headers["Content-Type"], "content type");
            using (WWW www = Finished(new WWW(PlatformNative.ServerUrl("/echo"), form)))
            {
                Assert.AreEqual("name=Mia+%c3%84%26&chair=2", PlatformNative.LastRequestBody(), "body sent");
                Assert.AreEqual("application/x-www-form-urlencoded", PlatformNative.LastRequestHeader("Content-Type"), "header sent");
            }
            Assert.AreEqual(0, new WWWPostForm().data.Length, "no fields, no body");

            WWWPostForm files = new WWWPostForm();
            files.AddField("plain", "x");
            files.AddBinaryData("photo\"; x=\"y", new byte[] {0x89, 0x50}, "a\"\r\nX-Evil: 1", "image/png");
            string boundary = BoundaryOf(files);
            Assert.AreEqual("multipart/form-data; boundary=\"" + boundary + "\"", files.headers["Content-Type"], "multipart type");
            string body = Encoding.GetEncoding("iso-8859-1").GetString(files.data);
            string expected =
                "\r\n--" + boundary + "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n" +
                "Content-disposition: form-data; name=\"plain\"\r\n\r\nx" +
                "\r\n--" + boundary + "\r\nContent-Type: image/png\r\n" +
                "Content-disposition: form-data; name=\"=?utf-8?Q?photo=22=3B_x=3D=22y?=\"; filename=\"=?utf-8?Q?a=22=0D=0AX-Evil:_1?=\"" +
                "\r\n\r\n\u0089P" +
                "\r\n--" + boundary + "--\r\n";
            Assert.AreEqual(expected, body, "multipart body, names as encoded words");
            Expect.Raises<ArgumentException>(() => files.AddBinaryData("f", new byte[0], "f", "text/plain\r\nX-Evil: 1"), null,
                                             "a content type with a line break");
        }

        static string BoundaryOf(WWWPostForm form)
        {
            FieldInfo field = typeof(WWWPostForm).GetField("boundary", BindingFlags.NonPublic | BindingFlags.Instance);
            byte[] boundary = (byte[])field.GetValue(form);
            return Encoding.ASCII.GetString(boundary);
        }

        [Test]
        static void AMultipartFormWithoutFieldsIsTheClosingDelimiter()
        {
            WWWPostForm form = new WWWPostForm();
            typeof(WWWPostForm).GetField("hasFiles", BindingFlags.NonPublic | BindingFlags.Instance).SetValue(form, true);
            Assert.AreEqual("\r\n--" + BoundaryOf(form) + "--\r\n", Encoding.ASCII.GetString(form.data), "closing delimiter only");
        }

        [Test]
        static void BytesEscapeForUrlsAndEncodedWords()
        {
            byte[] input = {32, 0x0A, 0xC3, (byte)'a', (byte)'&', (byte)'~', 0x7F};
            Assert.AreEqual("+%0a%c3a%26~%7f", Encoding.ASCII.GetString(WWWTextEscaper.UrlEscape(input)), "URL: lower-case digits");
            Assert.AreEqual("_=0A=C3a=26~=7F",
                            WWWTextEscaper.QuotedPrintableEscape(Encoding.GetEncoding("iso-8859-1").GetString(input), Encoding.GetEncoding("iso-8859-1")),
                            "quoted-printable: upper-case digits");
            Assert.AreEqual(0, WWWTextEscaper.UrlEscape(new byte[0]).Length, "empty");
            byte[] all = new byte[256];
            for (int i = 0; i < 256; ++i)
                all[i] = (byte)i;
            byte[] escaped = WWWTextEscaper.UrlEscape(all);
            Assert.IsTrue(WWWTextEscaper.IsSevenBitClean(escaped), "escaped bytes are printable");
            Assert.IsTrue(!WWWTextEscaper.IsSevenBitClean(new byte[] {31}) && !WWWTextEscaper.IsSevenBitClean(new byte[] {127}), "bounds");
            Assert.IsTrue(WWWTextEscaper.IsSevenBitClean(new byte[] {32, 126}) && WWWTextEscaper.IsSevenBitClean(new byte[0]), "clean");
            Assert.AreEqual("7F", Encoding.ASCII.GetString(WWWTextEscaper.ToHexPair(0x7F, Encoding.ASCII.GetBytes("0123456789ABCDEF"))), "hex pair");
        }
    }
}
