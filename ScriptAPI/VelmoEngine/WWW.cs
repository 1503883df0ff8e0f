using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

namespace VelmoEngine
{
    // One web request, started when the object is made. A coroutine may yield
    // it and resumes once it is done.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class WWW : IDisposable
    {
        internal IntPtr m_Ptr;

        const string kNotDone = "WWW is not finished downloading yet";

        public WWW(string url)
        {
            InitWWW(url, null, null);
        }

        public WWW(string url, WWWPostForm form)
        {
            string[] headers = FlattenHeaders(form.headers);
            InitWWW(url, form.data, headers);
        }

        public WWW(string url, byte[] postData, Dictionary<string, string> headers)
        {
            InitWWW(url, postData, FlattenHeaders(headers));
        }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InitWWW(string url, byte[] postData, string[] iHeaders);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DestroyWWW(bool cancel);

        public void Dispose()
        {
            DestroyWWW(true);
        }

        ~WWW()
        {
            try
            {
                DestroyWWW(false);
            }
            catch (Exception)
            {
            }
        }

        // Name, value, name, value ... in enumeration order. A name or value
        // holding a line break would start a header of its own: refused.
        static string[] FlattenHeaders(Dictionary<string, string> headers)
        {
            if (headers == null)
                return null;
            string[] flattened = new string[headers.Count * 2];
            int i = 0;
            foreach (KeyValuePair<string, string> header in headers)
            {
                CheckHeaderText(header.Key, "name");
                CheckHeaderText(header.Value, "value");
                flattened[i++] = header.Key;
                flattened[i++] = header.Value;
            }
            return flattened;
        }

        internal static void CheckHeaderText(string text, string what)
        {
            if (text != null && text.IndexOfAny(new char[] {'\r', '\n'}) >= 0)
                throw new ArgumentException("Header " + what + " contains a line break: " + text.Replace("\r", "\\r").Replace("\n", "\\n"));
        }

        public extern bool isDone { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string responseHeadersString { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern byte[] bytes { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern string error { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        // Upper-cased header names to values; the status line under "STATUS".
        public Dictionary<string, string> responseHeaders
        {
            get
            {
                if (!isDone)
                    throw new VelmoException(kNotDone);
                return ParseResponseHeaders(responseHeadersString);
            }
        }

        public string text
        {
            get
            {
                if (!isDone)
                    throw new VelmoException(kNotDone);
                byte[] data = bytes;
                return ChooseTextEncoding().GetString(data, 0, data.Length);
            }
        }

        internal static Encoding FramingEncoding { get { return Encoding.ASCII; } }

        const string kStatusKey = "STATUS";
        const string kStatusLinePrefix = "HTTP/";
        const string kContentTypeKey = "CONTENT-TYPE";

        internal static Dictionary<string, string> ParseResponseHeaders(string headers)
        {
            if (headers == null)
                throw new ArgumentException("The response header text is null.", "headers");
            Dictionary<string, string> result = new Dictionary<string, string>();
            StringReader reader = new StringReader(headers);
            bool first = true;
            string line;
            while ((line = reader.ReadLine()) != null)
            {
                if (first)
                {
                    first = false;
                    if (line.StartsWith(kStatusLinePrefix, StringComparison.Ordinal))
                    {
                        result[kStatusKey] = line;
                        continue;
                    }
                }
                int separator = line.IndexOf(": ", StringComparison.Ordinal);
                if (separator == -1)
                    continue;
                string name = line.Substring(0, separator).ToUpper();
                result[name] = line.Substring(separator + 2);
            }
            return result;
        }

        Encoding ChooseTextEncoding()
        {
            return ChooseTextEncoding(responseHeaders);
        }

        // The charset the content type names, UTF-8 without one or when the
        // runtime does not know it.
        internal static Encoding ChooseTextEncoding(Dictionary<string, string> headers)
        {
            string contentType;
            if (!headers.TryGetValue(kContentTypeKey, out contentType))
                return Encoding.UTF8;
            int charset = contentType.IndexOf("charset", StringComparison.OrdinalIgnoreCase);
            if (charset == -1)
                return Encoding.UTF8;
            int equals = contentType.IndexOf('=', charset);
            if (equals == -1)
                return Encoding.UTF8;
            // Cut at the next parameter before trimming, so a quoted name
            // followed by another parameter loses both of its quotes.
            string name = contentType.Substring(equals + 1);
            int end = name.IndexOf(';');
            if (end != -1)
                name = name.Substring(0, end);
            name = name.Trim().Trim('\'', '"').Trim();
            try
            {
                return Encoding.GetEncoding(name);
            }
            catch (Exception)
            {
                Debug.Log("Unsupported encoding: '" + name + "'");
                return Encoding.UTF8;
            }
        }
    }

    // The fields of a form and their encoding as a request body: URL-encoded
    // without files, multipart form data with them.
    public sealed class WWWPostForm
    {
        List<byte[]> fieldValues = new List<byte[]>();
        List<string> fieldNames = new List<string>();
        List<string> fileNames = new List<string>();
        List<string> contentTypes = new List<string>();
        byte[] boundary;
        bool hasFiles;

        const string kBoundaryCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        static readonly System.Random s_BoundaryRandom = new System.Random();

        public WWWPostForm()
        {
            byte[] chosen = new byte[40];
            lock (s_BoundaryRandom)
                for (int i = 0; i < chosen.Length; ++i)
                    chosen[i] = (byte)kBoundaryCharacters[s_BoundaryRandom.Next(kBoundaryCharacters.Length)];
            boundary = chosen;
        }

        public void AddField(string fieldName, string value)
        {
            AddField(fieldName, value, Encoding.UTF8);
        }

        public void AddField(string fieldName, string value, Encoding encoding)
        {
            fieldNames.Add(fieldName);
            fileNames.Add(null);
            fieldValues.Add(encoding.GetBytes(value));
            contentTypes.Add("text/plain; charset=\"" + encoding.WebName + "\"");
        }

        public void AddBinaryData(string fieldName, byte[] contents, string fileName, string mimeType)
        {
            WWW.CheckHeaderText(mimeType, "value");
            hasFiles = true;
            fieldNames.Add(fieldName);
            fileNames.Add(fileName);
            fieldValues.Add(contents);
            contentTypes.Add(mimeType ?? "application/octet-stream");
        }

        public Dictionary<string, string> headers
        {
            get
            {
                Dictionary<string, string> result = new Dictionary<string, string>();
                if (hasFiles)
                    result["Content-Type"] = "multipart/form-data; boundary=\"" + Encoding.UTF8.GetString(boundary, 0, boundary.Length) + "\"";
                else
                    result["Content-Type"] = "application/x-www-form-urlencoded";
                return result;
            }
        }

        static readonly byte[] kDashes = {(byte)'-', (byte)'-'};
        static readonly byte[] kCrLf = {(byte)'\r', (byte)'\n'};

        public byte[] data
        {
            get
            {
                Encoding framing = WWW.FramingEncoding;
                MemoryStream body = new MemoryStream(1024);
                if (hasFiles)
                {
                    byte[] contentTypeHeader = framing.GetBytes("Content-Type: ");
                    byte[] dispositionHeader = framing.GetBytes("Content-disposition: form-data; name=\"");
                    byte[] fileNameParameter = framing.GetBytes("; filename=\"");
                    byte[] quote = {(byte)'"'};
                    for (int i = 0; i < fieldNames.Count; ++i)
                    {
                        Write(body, kCrLf);
                        Write(body, kDashes);
                        Write(body, boundary);
                        Write(body, kCrLf);
                        Write(body, contentTypeHeader);
                        Write(body, Encoding.UTF8.GetBytes(contentTypes[i]));
                        Write(body, kCrLf);
                        Write(body, dispositionHeader);
                        Write(body, HeaderParameterBytes(fieldNames[i]));
                        Write(body, quote);
                        if (fileNames[i] != null)
                        {
                            Write(body, fileNameParameter);
                            Write(body, HeaderParameterBytes(fileNames[i]));
                            Write(body, quote);
                        }
                        Write(body, kCrLf);
                        Write(body, kCrLf);
                        Write(body, fieldValues[i]);
                    }
                    Write(body, kCrLf);
                    Write(body, kDashes);
                    Write(body, boundary);
                    Write(body, kDashes);
                    Write(body, kCrLf);
                }
                else
                {
                    byte[] ampersand = framing.GetBytes("&");
                    byte[] equals = framing.GetBytes("=");
                    for (int i = 0; i < fieldNames.Count; ++i)
                    {
                        if (i > 0)
                            Write(body, ampersand);
                        Write(body, WWWTextEscaper.UrlEscape(Encoding.UTF8.GetBytes(fieldNames[i])));
                        Write(body, equals);
                        Write(body, WWWTextEscaper.UrlEscape(fieldValues[i]));
                    }
                }
                return body.ToArray();
            }
        }

        static void Write(MemoryStream stream, byte[] bytes)
        {
            stream.Write(bytes, 0, bytes.Length);
        }

        // A name as a quoted header parameter: plain when it is seven-bit
        // clean and cannot end the quotes, else an encoded word (which also
        // escapes CR, LF and quotes, so no name adds headers or parameters).
        static byte[] HeaderParameterBytes(string name)
        {
            bool plain = WWWTextEscaper.IsSevenBitClean(name, Encoding.UTF8) && name.IndexOf("=?", StringComparison.Ordinal) == -1
                && name.IndexOf('"') == -1;
            if (plain)
                return Encoding.UTF8.GetBytes(name);
            return WWW.FramingEncoding.GetBytes("=?utf-8?Q?" + WWWTextEscaper.QuotedPrintableEscape(name, Encoding.UTF8) + "?=");
        }
    }

    // Byte escaping of form bodies: URL escaping and the quoted-printable
    // escaping of encoded words.
    public static class WWWTextEscaper
    {
        static byte[] ucHexChars;
        static byte[] lcHexChars;
        static byte urlEscapeChar;
        static byte urlSpace;
        static byte[] urlForbidden;
        static byte qpEscapeChar;
        static byte qpSpace;
        static byte[] qpForbidden;
        // The forbidden sets as byte tables, so escaping stays linear in the input.
        static bool[] urlForbiddenTable;
        static bool[] qpForbiddenTable;

        static WWWTextEscaper()
        {
            ucHexChars = WWW.FramingEncoding.GetBytes("0123456789ABCDEF");
            lcHexChars = WWW.FramingEncoding.GetBytes("0123456789abcdef");
            urlEscapeChar = (byte)'%';
            urlSpace = (byte)'+';
            urlForbidden = WWW.FramingEncoding.GetBytes("@&;:<>=?\"'/\\!#%+$,{}|^[]`");
            qpEscapeChar = (byte)'=';
            qpSpace = (byte)'_';
            qpForbidden = WWW.FramingEncoding.GetBytes("&;=?\"'%+_");
            urlForbiddenTable = MakeTable(urlForbidden);
            qpForbiddenTable = MakeTable(qpForbidden);
        }

        static bool[] MakeTable(byte[] set)
        {
            bool[] table = new bool[256];
            for (int b = 0; b < 256; ++b)
                table[b] = b < 32 || b > 126 || ContainsByte(set, (byte)b);
            return table;
        }

        public static byte[] EscapeBytes(byte[] input, byte escChar, byte space, byte[] forbidden, bool uppercase)
        {
            bool[] table = forbidden == urlForbidden ? urlForbiddenTable : forbidden == qpForbidden ? qpForbiddenTable : MakeTable(forbidden);
            byte[] digits = uppercase ? ucHexChars : lcHexChars;
            byte[] output = new byte[input.Length * 2];
            int length = 0;
            for (int i = 0; i < input.Length; ++i)
            {
                if (output.Length - length < 3)
                    Array.Resize(ref output, Math.Max(output.Length * 2, length + 3));
                byte b = input[i];
                if (b == 32)
                {
                    output[length++] = space;
                }
                else if (table[b])
                {
                    output[length++] = escChar;
                    output[length++] = digits[b >> 4];
                    output[length++] = digits[b & 15];
                }
                else
                {
                    output[length++] = b;
                }
            }
            Array.Resize(ref output, length);
            return output;
        }

        public static byte[] UrlEscape(byte[] input)
        {
            return EscapeBytes(input, urlEscapeChar, urlSpace, urlForbidden, false);
        }

        public static string QuotedPrintableEscape(string input, Encoding e)
        {
            byte[] escaped = EscapeBytes(e.GetBytes(input), qpEscapeChar, qpSpace, qpForbidden, true);
            return WWW.FramingEncoding.GetString(escaped, 0, escaped.Length);
        }

        public static bool IsSevenBitClean(byte[] input)
        {
            for (int i = 0; i < input.Length; ++i)
                if (input[i] < 32 || input[i] > 126)
                    return false;
            return true;
        }

        public static bool IsSevenBitClean(string s, Encoding e)
        {
            return IsSevenBitClean(e.GetBytes(s));
        }

        public static byte[] ToHexPair(byte b, byte[] hexChars)
        {
            return new byte[] {hexChars[b >> 4], hexChars[b & 15]};
        }

        public static bool ContainsByte(byte[] set, byte b)
        {
            for (int i = 0; i < set.Length; ++i)
                if (set[i] == b)
                    return true;
            return false;
        }
    }
}
