using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using System.Text;

namespace KavoGrowTool
{
    // Names of the plug-in's JSON texts: the server expects snake case.
    public static class ServiceNaming
    {
        public const string WordSeparator = "_";

        // Every upper-case letter after the first starts a new word.
        public static string ToSnakeCase(string name)
        {
            var result = new StringBuilder(name.Length + 4);
            for (int i = 0; i < name.Length; ++i)
            {
                char c = name[i];
                if (i > 0 && CharUnicodeInfo.GetUnicodeCategory(c) == UnicodeCategory.UppercaseLetter)
                    result.Append(WordSeparator);
                result.Append(char.ToLower(c, CultureInfo.CurrentCulture));
            }
            return result.ToString();
        }

        public static string FromSnakeCase(string name)
        {
            var result = new StringBuilder(name.Length);
            foreach (string part in name.Split(new[] {WordSeparator}, StringSplitOptions.RemoveEmptyEntries))
                result.Append(CapitalizeFirst(part));
            return result.ToString();
        }

        public static string CapitalizeFirst(string part)
        {
            if (part.Length == 0)
                return part;
            string first = char.ToUpper(part[0], CultureInfo.CurrentCulture).ToString();
            return part.Length == 1 ? first : first + part.Substring(1);
        }
    }

    // The public instance members of a record type under their JSON names.
    public class RecordContract
    {
        public readonly Type type;
        public readonly List<KeyValuePair<string, MemberInfo>> members = new List<KeyValuePair<string, MemberInfo>>();

        public RecordContract(Type recordType) { type = recordType; }

        public static Type MemberType(MemberInfo member)
        {
            var field = member as FieldInfo;
            return field != null ? field.FieldType : ((PropertyInfo)member).PropertyType;
        }

        public static object Read(MemberInfo member, object record)
        {
            var field = member as FieldInfo;
            return field != null ? field.GetValue(record) : ((PropertyInfo)member).GetValue(record, null);
        }

        public static void Write(MemberInfo member, object record, object value)
        {
            var field = member as FieldInfo;
            if (field != null)
                field.SetValue(record, value);
            else
                ((PropertyInfo)member).SetValue(record, value, null);
        }
    }

    // Resolves record contracts once per record type and kind of resolver; the cache is shared.
    public class DefaultContractResolver
    {
        static readonly Dictionary<KeyValuePair<Type, Type>, RecordContract> s_SharedCache =
            new Dictionary<KeyValuePair<Type, Type>, RecordContract>();

        protected virtual string ResolvePropertyName(string name) { return name; }

        public string GetResolvedPropertyName(string name) { return ResolvePropertyName(name); }

        public RecordContract ResolveContract(Type type)
        {
            var key = new KeyValuePair<Type, Type>(GetType(), type);
            lock (s_SharedCache)
            {
                RecordContract contract;
                if (s_SharedCache.TryGetValue(key, out contract))
                    return contract;
                contract = new RecordContract(type);
                foreach (FieldInfo field in type.GetFields(BindingFlags.Public | BindingFlags.Instance))
                    contract.members.Add(new KeyValuePair<string, MemberInfo>(ResolvePropertyName(field.Name), field));
                foreach (PropertyInfo property in type.GetProperties(BindingFlags.Public | BindingFlags.Instance))
                {
                    if (property.CanRead && property.CanWrite && property.GetIndexParameters().Length == 0)
                        contract.members.Add(new KeyValuePair<string, MemberInfo>(ResolvePropertyName(property.Name), property));
                }
                s_SharedCache[key] = contract;
                return contract;
            }
        }
    }

    public class SnakeCaseContractResolver : DefaultContractResolver
    {
        protected override string ResolvePropertyName(string name) { return ServiceNaming.ToSnakeCase(name); }
    }

    // Declared beside the snake-case resolver for names coming back from the server.
    public class FromSnakeCaseContractResolver : DefaultContractResolver
    {
        protected override string ResolvePropertyName(string name) { return ServiceNaming.FromSnakeCase(name); }
    }

    public class JsonSettings
    {
        public DefaultContractResolver ContractResolver = new DefaultContractResolver();
    }

    public class JsonParseException : Exception
    {
        public JsonParseException(string message) : base(message) {}
    }

    // JSON text of dictionaries, lists, records and plain values, and back.
    public static class JsonText
    {
        public static string Serialize(object value, JsonSettings settings)
        {
            var text = new StringBuilder();
            Write(text, value, settings);
            return text.ToString();
        }

        static void Write(StringBuilder text, object value, JsonSettings settings)
        {
            if (value == null) { text.Append("null"); return; }
            if (value is string) { WriteString(text, (string)value); return; }
            if (value is bool) { text.Append((bool)value ? "true" : "false"); return; }
            if (value is float) { text.Append(((float)value).ToString("R", CultureInfo.InvariantCulture)); return; }
            if (value is double) { text.Append(((double)value).ToString("R", CultureInfo.InvariantCulture)); return; }
            if (value is Enum) { text.Append(System.Convert.ToInt64(value).ToString(CultureInfo.InvariantCulture)); return; }
            if (value is IConvertible && value.GetType().IsPrimitive)
            {
                text.Append(System.Convert.ToString(value, CultureInfo.InvariantCulture));
                return;
            }
            var dictionary = value as IDictionary;
            if (dictionary != null)
            {
                text.Append('{');
                bool first = true;
                foreach (DictionaryEntry entry in dictionary)
                {
                    if (!first) text.Append(',');
                    first = false;
                    WriteString(text, System.Convert.ToString(entry.Key, CultureInfo.InvariantCulture));
                    text.Append(':');
                    Write(text, entry.Value, settings);
                }
                text.Append('}');
                return;
            }
            var list = value as IEnumerable;
            if (list != null)
            {
                text.Append('[');
                bool first = true;
                foreach (object item in list)
                {
                    if (!first) text.Append(',');
                    first = false;
                    Write(text, item, settings);
                }
                text.Append(']');
                return;
            }
            RecordContract contract = settings.ContractResolver.ResolveContract(value.GetType());
            text.Append('{');
            for (int i = 0; i < contract.members.Count; ++i)
            {
                if (i > 0) text.Append(',');
                WriteString(text, contract.members[i].Key);
                text.Append(':');
                Write(text, RecordContract.Read(contract.members[i].Value, value), settings);
            }
            text.Append('}');
        }

        static void WriteString(StringBuilder text, string value)
        {
            text.Append('"');
            foreach (char c in value)
            {
                switch (c)
                {
                    case '"': text.Append("\\\""); break;
                    case '\\': text.Append("\\\\"); break;
                    case '\n': text.Append("\\n"); break;
                    case '\r': text.Append("\\r"); break;
                    case '\t': text.Append("\\t"); break;
                    default:
                        if (c < 0x20)
                            text.Append("\\u").Append(((int)c).ToString("x4"));
                        else
                            text.Append(c);
                        break;
                }
            }
            text.Append('"');
        }

        public static T Deserialize<T>(string json, JsonSettings settings)
        {
            if (json == null)
                throw new JsonParseException("No JSON text.");
            var reader = new Reader(json);
            object tree = reader.ReadValue();
            reader.SkipSpace();
            if (reader.position != json.Length)
                throw new JsonParseException("Unexpected text after the JSON value at " + reader.position + ".");
            return (T)Convert(tree, typeof(T), settings);
        }

        static object Convert(object tree, Type type, JsonSettings settings)
        {
            if (tree == null)
            {
                if (type.IsValueType)
                    throw new JsonParseException("null where a " + type.Name + " is expected.");
                return null;
            }
            if (type == typeof(object))
                return tree;
            if (type == typeof(string))
            {
                if (!(tree is string))
                    throw new JsonParseException("A text is expected.");
                return tree;
            }
            if (type == typeof(bool))
            {
                // The native side answers some flags as the texts "true" and "false".
                if (tree is string && ((string)tree == "true" || (string)tree == "false"))
                    return (string)tree == "true";
                if (!(tree is bool))
                    throw new JsonParseException("true or false is expected.");
                return tree;
            }
            if (type.IsPrimitive)
            {
                if (!(tree is double))
                    throw new JsonParseException("A number is expected.");
                return System.Convert.ChangeType(tree, type, CultureInfo.InvariantCulture);
            }
            if (type.IsGenericType && type.GetGenericTypeDefinition() == typeof(List<>))
            {
                var items = tree as List<object>;
                if (items == null)
                    throw new JsonParseException("An array is expected.");
                var list = (IList)Activator.CreateInstance(type);
                Type itemType = type.GetGenericArguments()[0];
                foreach (object item in items)
                    list.Add(Convert(item, itemType, settings));
                return list;
            }
            var fields = tree as Dictionary<string, object>;
            if (fields != null && type.IsGenericType && type.GetGenericTypeDefinition() == typeof(Dictionary<,>) &&
                type.GetGenericArguments()[0] == typeof(string))
            {
                var dictionary = (IDictionary)Activator.CreateInstance(type);
                Type valueType = type.GetGenericArguments()[1];
                foreach (KeyValuePair<string, object> field in fields)
                    dictionary.Add(field.Key, Convert(field.Value, valueType, settings));
                return dictionary;
            }
            if (fields == null)
                throw new JsonParseException("An object is expected for " + type.Name + ".");
            object record = Activator.CreateInstance(type);
            RecordContract contract = settings.ContractResolver.ResolveContract(type);
            foreach (KeyValuePair<string, MemberInfo> member in contract.members)
            {
                object field;
                if (fields.TryGetValue(member.Key, out field))
                    RecordContract.Write(member.Value, record, Convert(field, RecordContract.MemberType(member.Value), settings));
            }
            return record;
        }

        class Reader
        {
            readonly string m_Text;
            public int position;

            public Reader(string text) { m_Text = text; }

            JsonParseException Error(string what)
            {
                return new JsonParseException(what + " at position " + position + ".");
            }

            public void SkipSpace()
            {
                while (position < m_Text.Length && char.IsWhiteSpace(m_Text[position]))
                    ++position;
            }

            public object ReadValue()
            {
                SkipSpace();
                if (position >= m_Text.Length)
                    throw Error("Unexpected end of the JSON text");
                char c = m_Text[position];
                if (c == '{') return ReadObject();
                if (c == '[') return ReadArray();
                if (c == '"') return ReadString();
                if (Word("true")) return true;
                if (Word("false")) return false;
                if (Word("null")) return null;
                if (c == '-' || char.IsDigit(c)) return ReadNumber();
                throw Error("Unexpected character '" + c + "'");
            }

            bool Word(string word)
            {
                if (string.CompareOrdinal(m_Text, position, word, 0, word.Length) != 0)
                    return false;
                position += word.Length;
                return true;
            }

            void Expect(char c)
            {
                SkipSpace();
                if (position >= m_Text.Length || m_Text[position] != c)
                    throw Error("'" + c + "' expected");
                ++position;
            }

            Dictionary<string, object> ReadObject()
            {
                var result = new Dictionary<string, object>();
                Expect('{');
                SkipSpace();
                if (position < m_Text.Length && m_Text[position] == '}') { ++position; return result; }
                while (true)
                {
                    SkipSpace();
                    string key = ReadString();
                    Expect(':');
                    result[key] = ReadValue();
                    SkipSpace();
                    if (position < m_Text.Length && m_Text[position] == ',') { ++position; continue; }
                    Expect('}');
                    return result;
                }
            }

            List<object> ReadArray()
            {
                var result = new List<object>();
                Expect('[');
                SkipSpace();
                if (position < m_Text.Length && m_Text[position] == ']') { ++position; return result; }
                while (true)
                {
                    result.Add(ReadValue());
                    SkipSpace();
                    if (position < m_Text.Length && m_Text[position] == ',') { ++position; continue; }
                    Expect(']');
                    return result;
                }
            }

            string ReadString()
            {
                if (position >= m_Text.Length || m_Text[position] != '"')
                    throw Error("A quoted text expected");
                ++position;
                var result = new StringBuilder();
                while (true)
                {
                    if (position >= m_Text.Length)
                        throw Error("Unterminated text");
                    char c = m_Text[position++];
                    if (c == '"')
                        return result.ToString();
                    if (c != '\\') { result.Append(c); continue; }
                    if (position >= m_Text.Length)
                        throw Error("Unterminated escape");
                    char e = m_Text[position++];
                    switch (e)
                    {
                        case '"': result.Append('"'); break;
                        case '\\': result.Append('\\'); break;
                        case '/': result.Append('/'); break;
                        case 'b': result.Append('\b'); break;
                        case 'f': result.Append('\f'); break;
                        case 'n': result.Append('\n'); break;
                        case 'r': result.Append('\r'); break;
                        case 't': result.Append('\t'); break;
                        case 'u':
                            int code;
                            if (position + 4 > m_Text.Length ||
                                !int.TryParse(m_Text.Substring(position, 4), NumberStyles.HexNumber, CultureInfo.InvariantCulture, out code))
                                throw Error("Bad \\u escape");
                            result.Append((char)code);
                            position += 4;
                            break;
                        default: throw Error("Unknown escape \\" + e);
                    }
                }
            }

            double ReadNumber()
            {
                int start = position;
                while (position < m_Text.Length && "+-0123456789.eE".IndexOf(m_Text[position]) >= 0)
                    ++position;
                double value;
                if (!double.TryParse(m_Text.Substring(start, position - start), NumberStyles.Float, CultureInfo.InvariantCulture, out value))
                    throw Error("Bad number");
                return value;
            }
        }
    }
}
